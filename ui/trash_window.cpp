#include "ui/trash_window.h"

#include "app/window_util.h"
#include "ui/app.h"

namespace kwillo {

TrashWindow::TrashWindow(App& master, NoteRepo& repo) : QDialog(&master), master(master), repo(repo) {
  setObjectName(QStringLiteral("trash_window"));
  setAttribute(Qt::WA_DeleteOnClose);
  setup_secondary_window(this, &master, QStringLiteral("回收站"), 420, 540);
}

}  // namespace kwillo
