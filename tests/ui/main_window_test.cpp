// The main window's texts and questions as a user meets them: outside text
// shown as written, message boxes that show their title, notes opened at
// their start.
#include <QApplication>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QScrollBar>

#include "tests/ui/app_fixture.h"

namespace kwillo::test {
namespace {

class MainWindowTest : public AppFixture {};

TEST_F(MainWindowTest, UserNameFromTheServiceIsPlainText) {
  start();
  app->on_login(QStringLiteral("t"), QStringLiteral("<b>bob</b> &amp; <img src=x>"));
  EXPECT_EQ(status_label()->textFormat(), Qt::PlainText);
  EXPECT_EQ(status_label()->text(), QStringLiteral("已登录 · <b>bob</b> &amp; <img src=x>"));
}

TEST_F(MainWindowTest, NoteOpensAtItsStart) {
  start();
  QStringList lines;
  for (int i = 0; i < 300; ++i) lines << QStringLiteral("第 %1 行").arg(i);
  const qint64 id = add(lines.join(QLatin1Char('\n')));
  app->open_note(stored(id));
  ASSERT_TRUE(editor_text());
  QApplication::processEvents();
  EXPECT_EQ(editor_text()->textCursor().position(), 0);
  EXPECT_EQ(editor_text()->verticalScrollBar()->value(), 0);
}

TEST_F(MainWindowTest, MessageBoxesShowTheirTitleAndPlainText) {
  for (const QString& title : {QStringLiteral("错误"), QStringLiteral("导出失败"), QStringLiteral("发现新版本")}) {
    QMessageBox box(QMessageBox::Critical, title, QStringLiteral("<i>密码错误</i>"));
    fit_message_box(box);
    box.show();
    QApplication::processEvents();
    EXPECT_EQ(box.textFormat(), Qt::PlainText);
    EXPECT_GE(box.width(), QFontMetrics(box.font()).horizontalAdvance(title) + 160) << title.toStdString();
  }
}

}  // namespace
}  // namespace kwillo::test
