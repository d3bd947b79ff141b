#include "ui/tag_window.h"

#include "app/window_util.h"
#include "ui/app.h"

namespace kwillo {

TagWindow::TagWindow(App& master) : QDialog(&master), master(master) {
  setObjectName(QStringLiteral("tag_window"));
  setAttribute(Qt::WA_DeleteOnClose);
  setup_secondary_window(this, &master, QStringLiteral("标签管理"), 360, 420);
}

}  // namespace kwillo
