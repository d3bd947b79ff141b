#pragma once

// The window's side of the export and import flows of exchange/export_import:
// their password prompt and their outcome, both through prompts().

#include <QList>
#include <vector>

#include "exchange/export_import.h"
#include "ui/prompts.h"

class QWidget;

namespace kwillo {

// The masked password prompt, modal to parent, as the flows ask for a password.
PasswordPrompt window_password_prompt(QWidget* parent);

// A flow's outcome as its message box, modal to parent: information, warning
// or error with the outcome's title and text; nothing when the outcome names
// no box (a cancelled prompt, a failure the window does not report).
void show_flow_result(QWidget* parent, const FlowResult& result);

// The flows' file types as the file dialogs take them.
QList<FileFilter> file_filters(const std::vector<FileType>& types);

}  // namespace kwillo
