// The shape every secondary window shares: a dialog over the main window,
// modal, at its fixed size, shown without a nested loop, gone when closed.
#include <QDialog>
#include <QPointer>

#include "tests/ui/app_fixture.h"
#include "ui/settings_window.h"
#include "ui/stats_window.h"
#include "ui/tag_window.h"
#include "ui/trash_window.h"

namespace kwillo::test {
namespace {

class WindowsTest : public AppFixture {};

// show() returns at once, unlike exec(), so a freshly built window can be passed on within one
// expression while it is up.
QDialog* shown(QDialog* window) {
  window->show();
  return window;
}

// T must be the concrete window class, since the cast and the open_window lookups go by it. The
// window is destroyed by the end, so callers must not use the pointer again.
template <typename T>
void expect_shape(App& app, QDialog* window, const char* name, const QString& title, QSize size) {
  SCOPED_TRACE(name);
  // A fatal assertion leaves only this function; the calling test goes on with its next window.
  ASSERT_TRUE(window);
  EXPECT_TRUE(qobject_cast<T*>(window));
  EXPECT_EQ(window->objectName(), QString::fromLatin1(name));
  EXPECT_EQ(window->windowTitle(), title);
  EXPECT_EQ(window->size(), size);
  EXPECT_EQ(window->minimumSize(), size);
  EXPECT_EQ(window->maximumSize(), size);
  EXPECT_EQ(window->parentWidget(), &app);
  EXPECT_TRUE(window->isWindow());
  EXPECT_EQ(window->windowModality(), Qt::ApplicationModal);
  EXPECT_TRUE(window->testAttribute(Qt::WA_DeleteOnClose));
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(open_window<T>(&app), window);

  // Escape closes it, and closing destroys it.
  QPointer<QDialog> guard(window);
  QTest::keyClick(window, Qt::Key_Escape);
  // Qt carries out WA_DeleteOnClose with deleteLater(), so the dialog outlives the key click;
  // without this step the QPointer would not yet be null.
  drop_deleted_widgets();
  EXPECT_FALSE(guard);
  EXPECT_FALSE(open_window<T>(&app));
}

TEST_F(WindowsTest, EachWindowIsAModalDialogThatDeletesItself) {
  start();
  // The click returns only if its handler opens the window without a loop of its own. Were none
  // opened, the first assertion in expect_shape would fail.
  QTest::mouseClick(find<QPushButton>("trash_btn"), Qt::LeftButton);
  expect_shape<TrashWindow>(*app, open_window<TrashWindow>(app.get()), "trash_window",
                            QStringLiteral("回收站"), {420, 540});
  QTest::mouseClick(find<QPushButton>("settings_btn"), Qt::LeftButton);
  expect_shape<SettingsWindow>(*app, open_window<SettingsWindow>(app.get()), "settings_window",
                               QStringLiteral("设置"), {380, 560});
  expect_shape<StatsWindow>(*app, shown(new StatsWindow(*app, app->repo())), "stats_window",
                            QStringLiteral("数据统计"), {440, 620});
  expect_shape<TagWindow>(*app, shown(new TagWindow(*app)), "tag_window", QStringLiteral("标签管理"),
                          {360, 420});
}

}  // namespace
}  // namespace kwillo::test
