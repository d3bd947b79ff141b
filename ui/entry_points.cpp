// Where the main window opens the other windows and flows: the trash, the
// settings, the login and sync dialogs and the export of one note.
#include "ui/app.h"
#include "ui/export_flow.h"
#include "ui/settings_window.h"
#include "ui/trash_window.h"

namespace kwillo {

void App::open_trash() { (new TrashWindow(*this, repo()))->show(); }

void App::open_settings() { (new SettingsWindow(*this))->show(); }

void App::_open_login_dialog() {}

void App::_open_sync_dialog() {}

void App::_export_note(const Note& note) { export_notes(this, {note}); }

}  // namespace kwillo
