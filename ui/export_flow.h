#pragma once

// The export and import flows as the window runs them: its dialogs and
// message boxes around the rules of exchange/export_import, which kwillo-cli
// shares.

#include <vector>

#include "store/note.h"

class QWidget;

namespace kwillo {

class App;

// Writes notes, in the order given, to a file the user picks: the format
// explanation, the save dialog, then by the name's extension a Word document,
// a listing text or (after the two password prompts) an encrypted backup.
// Every box and dialog is modal to parent.
void export_notes(QWidget* parent, const std::vector<Note>& notes);

// Adds the notes of a file the user picks (a backup, recognised by its
// content, or any UTF-8 text) to the main window's store; new tags join the
// tag list, then the tag bar and the list are rebuilt. Every box and dialog
// is modal to parent. A store or settings failure ends it without a message.
void import_notes(QWidget* parent, App& master);

}  // namespace kwillo
