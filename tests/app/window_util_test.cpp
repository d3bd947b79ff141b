/*
 * Checks window placement, icon loading and the setup of secondary dialogs on real widgets, which
 * need a running QApplication and a screen. The arithmetic of centered_position is pinned by a
 * table first and then serves as the measure for center_window. The icon tests read from a
 * process-wide resource folder, which one of them redirects and puts back.
 */
#include "app/window_util.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QScreen>
#include <QTemporaryDir>
#include <QWindow>

#include "app/paths.h"

namespace kwillo {
namespace {

TEST(CenterWindow, PositionIsHalfTheSpareRoomAndNeverNegative) {
  // Each axis is half of screen minus window, but at least 0: (1920 - 400) / 2 = 760, (801 - 400)
  // / 2 = 200, and 900 - 920 gives 0.
  const struct {
    QSize screen;
    int width, height;
    QPoint expected;
  } cases[] = {
      {{900, 700}, 920, 680, {0, 10}},  // wider than the screen: pinned left
      {{1920, 1080}, 400, 300, {760, 390}}, {{801, 601}, 400, 300, {200, 150}},  // odd room rounds down
      {{300, 200}, 300, 200, {0, 0}},       {{100, 100}, 301, 999, {0, 0}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(centered_position(c.screen, c.width, c.height), c.expected)
        << c.screen.width() << "x" << c.screen.height() << " " << c.width << "x" << c.height;
  }
}

TEST(CenterWindow, ResizesAndPlacesOnTheWindowsScreen) {
  QWidget window;
  const QRect screen = window.screen()->geometry();
  // The second size is 20 wider and 20 lower than the screen, so x is held at 0 and y becomes 10.
  const struct { int width, height; } sizes[] = {{320, 170}, {screen.width() + 20, screen.height() - 20}};
  for (const auto& s : sizes) {
    center_window(&window, s.width, s.height);
    EXPECT_EQ(window.size(), QSize(s.width, s.height));
    // The screen's corner is added because a screen need not start at (0, 0) on a desktop with
    // several.
    EXPECT_EQ(window.pos(), screen.topLeft() + centered_position(screen.size(), s.width, s.height));
  }
}

TEST(WindowIcon, ProgramIconComesFromTheResources) {
  QWidget window;
  set_window_icon(&window);
  EXPECT_TRUE(QFile::exists(resource_path(QStringLiteral("icon.ico"))));
  EXPECT_FALSE(window.windowIcon().isNull());
  EXPECT_TRUE(window.windowIcon().availableSizes().contains(QSize(32, 32)));
}

TEST(WindowIcon, MissingOrBrokenIconLeavesTheDefault) {
  QTemporaryDir empty;
  const QString saved = resource_dir();
  set_resource_dir(empty.path());
  const qint64 default_icon = QWidget().windowIcon().cacheKey();

  QWidget missing;
  set_window_icon(&missing);
  EXPECT_EQ(missing.windowIcon().cacheKey(), default_icon);

  QFile broken(empty.filePath(QStringLiteral("icon.ico")));
  ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
  broken.write("not an icon");
  broken.close();
  QWidget unreadable;
  set_window_icon(&unreadable);
  EXPECT_EQ(unreadable.windowIcon().cacheKey(), default_icon);

  // The folder is shared by the whole process, and other tests need the real icon.
  set_resource_dir(saved);
}

TEST(SecondaryWindow, IsAModalTransientChildWithFixedSizeAndIcon) {
  QWidget parent;
  parent.show();
  QDialog dialog;  // built without a parent: the helper gives it one
  setup_secondary_window(&dialog, &parent, QStringLiteral("回收站"), 420, 540);

  EXPECT_EQ(dialog.parentWidget(), &parent);
  EXPECT_TRUE(dialog.isWindow());
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("回收站"));
  EXPECT_EQ(dialog.size(), QSize(420, 540));
  EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize());
  EXPECT_EQ(dialog.windowModality(), Qt::ApplicationModal);
  EXPECT_FALSE(dialog.windowIcon().isNull());

  dialog.show();
  // The native window exists only once the dialog is shown, and the next line uses its handle.
  ASSERT_TRUE(dialog.windowHandle());
  EXPECT_EQ(dialog.windowHandle()->transientParent(), parent.windowHandle());
  EXPECT_EQ(QApplication::activeModalWidget(), &dialog);
  dialog.close();
  parent.close();
}

}  // namespace
}  // namespace kwillo
