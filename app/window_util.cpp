#include "app/window_util.h"

#include <algorithm>

#include <QIcon>
#include <QImageReader>
#include <QScreen>
#include <QWidget>

#include "app/paths.h"

// Registers the compiled-in resources (":/kwillo/icon.ico"). Referencing them
// here makes the linker take them from the static library; outside the
// namespace as Q_INIT_RESOURCE requires.
static void init_kwillo_resources() { Q_INIT_RESOURCE(resources); }

namespace kwillo {
namespace {

int floor_half(int n) { return n >= 0 ? n / 2 : -((-n + 1) / 2); }

}  // namespace

QPoint centered_position(QSize screen, int width, int height) {
  const int x = floor_half(screen.width() - width);
  const int y = floor_half(screen.height() - height);
  return {std::max(x, 0), std::max(y, 0)};
}

void center_window(QWidget* window, int width, int height) {
  window->resize(width, height);
  const QScreen* screen = window->screen();
  if (!screen) {
    window->move(0, 0);
    return;
  }
  // Relative to the window's own screen, which on a second monitor does not
  // start at (0, 0).
  const QRect area = screen->geometry();
  window->move(area.topLeft() + centered_position(area.size(), width, height));
}

void set_window_icon(QWidget* window) {
  static const bool registered = (init_kwillo_resources(), true);
  Q_UNUSED(registered);
  const QString path = resource_path(QStringLiteral("icon.ico"));
  QImageReader reader(path);
  if (!reader.canRead()) return;
  const QIcon icon(path);
  if (icon.availableSizes().isEmpty()) return;
  window->setWindowIcon(icon);
}

void setup_secondary_window(QWidget* window, QWidget* parent, const QString& title, int width, int height) {
  if (window->parentWidget() != parent) window->setParent(parent, window->windowFlags() | Qt::Dialog);
  // A parented dialog is transient for its parent's window and has no taskbar
  // entry of its own.
  if (!window->isWindow()) window->setWindowFlags(window->windowFlags() | Qt::Dialog);
  window->setWindowTitle(title);
  center_window(window, width, height);
  window->setFixedSize(width, height);
  window->setWindowModality(Qt::ApplicationModal);
  set_window_icon(window);
}

}  // namespace kwillo
