#include "ui/stats_window.h"

#include "app/window_util.h"
#include "ui/app.h"

namespace kwillo {

StatsWindow::StatsWindow(App& master, NoteRepo& repo) : QDialog(&master), repo(repo) {
  setObjectName(QStringLiteral("stats_window"));
  setAttribute(Qt::WA_DeleteOnClose);
  setup_secondary_window(this, &master, QStringLiteral("数据统计"), 440, 620);
}

}  // namespace kwillo
