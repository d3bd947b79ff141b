// The two one-shot tasks that the main window schedules after it is built:
// the start-up sync (300 ms) and the silent update check (500 ms).
#include "ui/app.h"

namespace kwillo {

void App::_auto_sync_from_cloud() {}

void App::_auto_check_update() {}

}  // namespace kwillo
