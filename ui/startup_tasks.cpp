// The two one-shot tasks that the main window schedules after it is built:
// the start-up sync (300 ms) and the silent update check (500 ms).
#include "app/worker.h"
#include "cloud/update_check.h"
#include "ui/app.h"
#include "ui/prompts.h"

namespace kwillo {

void App::_auto_sync_from_cloud() {}

void App::_auto_check_update() {
  // The worker only asks the host; the box is shown back on the UI thread,
  // and dropped when the window is gone by then.
  run_in_worker([] { return fetch_latest_version(); }, this, [this](std::optional<QString> latest) {
    if (const auto notice = auto_check_notice(latest)) prompts().information(this, notice->title, notice->text);
  });
}

}  // namespace kwillo
