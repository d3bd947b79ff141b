// The real yes/no box: Enter gives the answer the question names as its
// default, so a destructive question answered with Enter destroys nothing.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <functional>

#include "ui/prompts.h"

namespace kwillo::test {
namespace {

// Runs ask, pressing Enter once its box is up. A box still open after the
// bound fails the test and is closed, so nothing hangs.
bool answer_with_enter(const std::function<bool()>& ask) {
  bool pressed = false;
  int ticks = 0;
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box && !pressed) {
      pressed = true;
      QTest::keyClick(box, Qt::Key_Return);
    } else if (box && ++ticks > 500) {
      ADD_FAILURE() << "the question is still open";
      box->done(0);
    }
  });
  timer.start(10);
  const bool result = ask();
  EXPECT_TRUE(pressed);
  return result;
}

TEST(DialogPrompts, EnterGivesTheDefaultAnswer) {
  QWidget parent;
  parent.show();
  DialogPrompts real;
  const QString title = QStringLiteral("清空回收站");
  const QString text = QStringLiteral("彻底删除所有笔记？此操作不可恢复！");
  EXPECT_FALSE(answer_with_enter([&] { return real.ask_yes_no(&parent, title, text, DefaultAnswer::No); }));
  EXPECT_TRUE(answer_with_enter([&] { return real.ask_yes_no(&parent, title, text, DefaultAnswer::Yes); }));
  // Without a default named, Enter says yes, as before.
  EXPECT_TRUE(answer_with_enter([&] { return real.ask_yes_no(&parent, title, text); }));
}

}  // namespace
}  // namespace kwillo::test
