// Where the main window opens the other windows and flows: the trash, the
// settings, the login and sync dialogs and the export of one note. Each
// builds its window or runs its flow here once that window exists.
#include "ui/app.h"

namespace kwillo {

void App::open_trash() {}

void App::open_settings() {}

void App::_open_login_dialog() {}

void App::_open_sync_dialog() {}

void App::_export_note(const Note& note) { Q_UNUSED(note); }

}  // namespace kwillo
