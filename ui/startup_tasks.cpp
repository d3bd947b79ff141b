// The two one-shot tasks that the main window schedules after it is built:
// the start-up sync (300 ms) and the silent update check (500 ms).
#include "app/settings.h"
#include "app/worker.h"
#include "cloud/api_client.h"
#include "cloud/true_like.h"
#include "cloud/update_check.h"
#include "ui/action_guard.h"
#include "ui/app.h"
#include "ui/prompts.h"

namespace kwillo {

void App::_auto_sync_from_cloud() {
  const QString token = settings_string(settings_, "token");
  if (token.isEmpty()) return;
  // Downloaded on the worker, merged here on the UI thread; nothing is
  // reported, whatever fails.
  run_in_worker([token] { return ApiClient::download(token); }, this,
                [this](const ResultRecord& result) {
                  if (!is_true_like(result, "ok")) return;
                  const auto notes = result.find("notes");
                  if (notes == result.end() || notes->is_null()) return;
                  run_action([&] {
                    if (repo().sync_from_cloud(*notes)) refresh();
                  });
                });
}

void App::_auto_check_update() {
  // The worker only asks the host; the box is shown back on the UI thread,
  // and dropped when the window is gone by then.
  run_in_worker([] { return fetch_latest_version(); }, this, [this](std::optional<QString> latest) {
    if (const auto notice = auto_check_notice(latest)) prompts().information(this, notice->title, notice->text);
  });
}

}  // namespace kwillo
