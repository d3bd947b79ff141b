// The masked password prompt, driven while its nested wait runs.
#include "ui/password_dialog.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>

#include "tests/ui/scripted_prompts.h"

namespace kwillo::test {
namespace {

// Each test drives the dialog through ask(), with parent as the owner in which the open dialog is
// looked up.
class PasswordDialogTest : public ::testing::Test {
 protected:
  PasswordDialogTest() {
    parent.resize(400, 300);
    parent.show();
  }

  // Opens the real prompt and, once it is up, runs act on it. A dialog still
  // open after the bound fails the test and is closed, so nothing hangs.
  std::optional<QString> ask(const std::function<void(PasswordDialog*)>& act,
                             const std::optional<std::pair<QString, QString>>& texts = std::nullopt) {
    // QPointer turns null when the dialog is destroyed, so the timeout handler can test it before
    // closing, and the check after the call can tell that the dialog is gone.
    QPointer<PasswordDialog> seen;
    // This must be queued before the blocking call below: a zero timer fires only once an event
    // loop runs, and here that is the prompt's nested one.
    QTimer::singleShot(0, &parent, [&] {
      seen = parent.findChild<PasswordDialog*>();
      ASSERT_TRUE(seen);
      act(seen);
    });
    QTimer bound;
    bound.setSingleShot(true);
    QObject::connect(&bound, &QTimer::timeout, [&] {
      ADD_FAILURE() << "the password dialog is still open";
      if (seen) seen->close();
    });
    bound.start(5000);
    // Blocks until the dialog is answered, so the locals that both timer callbacks capture by
    // reference are still alive when they fire. Without texts, the prompt's own defaults apply.
    std::optional<QString> result =
        texts ? PasswordDialog::ask(&parent, texts->first, texts->second) : PasswordDialog::ask(&parent);
    EXPECT_FALSE(seen) << "ask returned before the dialog was destroyed";
    return result;
  }

  QWidget parent;
};

TEST_F(PasswordDialogTest, DefaultsAndLook) {
  const auto result = ask([](PasswordDialog* d) {
    EXPECT_EQ(d->windowTitle(), QStringLiteral("输入密码"));
    EXPECT_EQ(d->prompt_label->text(), QStringLiteral("请输入密码"));
    EXPECT_EQ(d->size(), QSize(320, 170));
    EXPECT_EQ(d->windowModality(), Qt::ApplicationModal);
    EXPECT_TRUE(d->isWindow());
    EXPECT_EQ(d->entry->echoMode(), QLineEdit::Password);
    // Asks the dialog for its focus child, not the application, so the check does not depend on
    // the window being active.
    EXPECT_EQ(d->focusWidget(), d->entry);
    EXPECT_EQ(d->cancel_btn->text(), QStringLiteral("取消"));
    EXPECT_EQ(d->ok_btn->text(), QStringLiteral("确定"));
    QTest::keyClicks(d->entry, QStringLiteral("abc"));
    EXPECT_EQ(d->entry->displayText(), QStringLiteral("***"));
    QTest::mouseClick(d->cancel_btn, Qt::LeftButton);
  });
  // Tests only whether a value is present: an accepted empty password would still count as a
  // result and fail here.
  EXPECT_FALSE(result);
}

// The expected column separates a dismissed prompt, nullopt, from an accepted one with nothing
// typed, which is an empty string.
TEST_F(PasswordDialogTest, Answers) {
  struct Case {
    const char* name;
    std::function<void(PasswordDialog*)> act;
    std::optional<QString> expected;
  };
  const Case cases[] = {
      {"enter keeps blanks",
       [](PasswordDialog* d) {
         QTest::keyClicks(d->entry, QStringLiteral(" pw "));
         // Key_Return is the main key; the next case sends Key_Enter, the keypad one, so both are
         // covered.
         QTest::keyClick(d->entry, Qt::Key_Return);
       },
       QStringLiteral(" pw ")},
      {"enter on an empty entry", [](PasswordDialog* d) { QTest::keyClick(d->entry, Qt::Key_Enter); },
       QString()},
      {"ok button",
       [](PasswordDialog* d) {
         d->entry->setText(QStringLiteral("秘密"));
         QTest::mouseClick(d->ok_btn, Qt::LeftButton);
       },
       QStringLiteral("秘密")},
      {"escape in the entry",
       [](PasswordDialog* d) {
         QTest::keyClicks(d->entry, QStringLiteral("x"));
         QTest::keyClick(d->entry, Qt::Key_Escape);
       },
       std::nullopt},
      {"enter on a button does nothing, escape there cancels",
       [](PasswordDialog* d) {
         // With "x" typed first, a wrong acceptance would return "x" and not nullopt.
         QTest::keyClicks(d->entry, QStringLiteral("x"));
         d->ok_btn->setFocus();
         QTest::keyClick(d->ok_btn, Qt::Key_Return);
         // The dialog has to survive Return, as the Escape below still needs its button.
         EXPECT_TRUE(d->isVisible());
         QTest::keyClick(d->ok_btn, Qt::Key_Escape);
       },
       std::nullopt},
      {"the frame's close control",
       [](PasswordDialog* d) {
         QTest::keyClicks(d->entry, QStringLiteral("typed"));
         d->close();
       },
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case opens a fresh dialog, so no typed text carries over to the next.
    EXPECT_EQ(ask(c.act), c.expected);
  }
}

TEST_F(PasswordDialogTest, CallerTexts) {
  const auto result = ask(
      [](PasswordDialog* d) {
        EXPECT_EQ(d->windowTitle(), QStringLiteral("解锁"));
        EXPECT_EQ(d->prompt_label->text(), QStringLiteral("请输入密码解锁"));
        // Nothing was typed, so accepting gives an empty string; had the later cancel won, the
        // result would be nullopt.
        d->_ok();
        d->_cancel();  // a second answer changes nothing
      },
      std::make_pair(QStringLiteral("解锁"), QStringLiteral("请输入密码解锁")));
  EXPECT_EQ(result, QString());
}

TEST_F(PasswordDialogTest, PromptPasswordGoesThroughPrompts) {
  // Construct this before prompting, because its constructor installs it as the active prompts.
  ScriptedPrompts scripted;
  scripted.password(QStringLiteral("abc"));
  EXPECT_EQ(prompt_password(&parent), QStringLiteral("abc"));
  EXPECT_EQ(scripted.take(),
            (std::vector<PromptRecord>{
                {PromptKind::Password, QStringLiteral("输入密码"), QStringLiteral("请输入密码"), {}}}));
}

}  // namespace
}  // namespace kwillo::test
