// The login and registration dialog against the test service: outcomes,
// input checks, the verification step, and results after closing.
#include <gtest/gtest.h>

#include <QApplication>

#include "app/platform/browser.h"
#include "tests/cloud/raw_http.h"
#include "tests/ui/cloud_fixture.h"

namespace kwillo::test {
namespace {

// Drives the login and registration dialog with clicks against a test service, then checks the
// request sent, the box shown and what the main window stored. Results arrive through the event
// loop, so a test presses a button and then waits for the dialog to go away or for a recorded box.
// A dialog that succeeds is deleted, which is why several tests hold it in a QPointer and read
// null as closed. The scripted verifier shares its answer, hold flag and call count with the tests
// under one mutex.
class LoginDialogTest : public CloudFixture {
 protected:
  // Returns null when no dialog came up, so callers assert on the result first. The dialog starts
  // in login mode; registration tests press the switch button afterwards, which keeps the two
  // texts.
  LoginDialog* open_login(const QString& username, const QString& password) {
    LoginDialog* dialog = open_dialog<LoginDialog>();
    if (!dialog) return nullptr;
    part<QLineEdit>(dialog, "user_entry")->setText(username);
    part<QLineEdit>(dialog, "pwd_entry")->setText(password);
    return dialog;
  }

  QString account_line() const { return status_label()->text(); }
};

// The dialog is used untouched at first, so size, placeholders and focus are those a user meets on
// opening.
TEST_F(LoginDialogTest, OpensInLoginModeAndSwitchesTexts) {
  start();
  LoginDialog* dialog = open_dialog<LoginDialog>();
  ASSERT_TRUE(dialog);
  QPushButton* action = part<QPushButton>(dialog, "action_btn");
  QPushButton* other = part<QPushButton>(dialog, "switch_btn");
  QLineEdit* pwd = part<QLineEdit>(dialog, "pwd_entry");
  EXPECT_EQ(dialog->size(), QSize(360, 360));
  EXPECT_EQ(pwd->echoMode(), QLineEdit::Password);
  EXPECT_EQ(part<QLineEdit>(dialog, "user_entry")->placeholderText(), QStringLiteral("用户名"));
  EXPECT_EQ(pwd->placeholderText(), QStringLiteral("密码"));
  EXPECT_EQ(part<QLabel>(dialog, "login_title")->text(), QStringLiteral("登录Kwillo"));
  EXPECT_EQ(part<QLabel>(dialog, "login_subtitle")->text(), QStringLiteral("登录后可跨设备同步笔记"));

  // No entry takes the focus on opening.
  EXPECT_FALSE(qobject_cast<QLineEdit*>(QApplication::focusWidget()));

  // Set before the mode switches, so the comparison after the loop shows that switching does not
  // clear the password.
  pwd->setText(QStringLiteral("kept"));
  const struct {
    const char* title;
    const char* action;
    const char* other;
  } modes[] = {{"登录", "登 录", "没有账号？注册"},
               {"注册", "注 册", "已有账号？登录"},
               {"登录", "登 录", "没有账号？注册"}};
  // The texts are compared before the click, so the third row shows that two switches lead back to
  // login. The loop still clicks after that row and leaves the dialog in registration mode.
  for (const auto& m : modes) {
    EXPECT_EQ(dialog->windowTitle(), QString::fromUtf8(m.title));
    EXPECT_EQ(action->text(), QString::fromUtf8(m.action));
    EXPECT_EQ(other->text(), QString::fromUtf8(m.other));
    QTest::mouseClick(other, Qt::LeftButton);
  }
  EXPECT_EQ(pwd->text(), QStringLiteral("kept"));
  // Enter submits nothing.
  QTest::keyClick(pwd, Qt::Key_Return);
  // The user name is empty here, so a submission would have brought up the box about missing
  // fields; no record means none took place.
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_TRUE(prompts_.records().empty());
}

// The rows share one window and one service. "ok" comes as a number as well as a boolean, and a
// reply without a token still closes the dialog but leaves the window looking logged out.
TEST_F(LoginDialogTest, LoginOutcomes) {
  const struct {
    const char* label;
    std::optional<std::pair<int, std::string>> reply;  // none: the service as it is
    bool closes;
    QString token;  // stored by the main window
    QString account_line;
    // Rows that stay open must carry a text here, because the failure branch dereferences it.
    std::optional<QString> error;
  } cases[] = {
      {"success", std::nullopt, true, QStringLiteral("tok-1"), QStringLiteral("已登录 · alice"),
       std::nullopt},
      {"success without token", std::pair{200, std::string(R"({"ok": 1})")}, true, QString(), QString(),
       std::nullopt},
      {"failure with error",
       std::pair{401, std::string(R"({"ok": false, "error": "<b>用户名或密码错误</b>"})")}, false, QString(),
       QString(), QStringLiteral("<b>用户名或密码错误</b>")},
      {"failure without error", std::pair{200, std::string(R"({"ok": 0})")}, false, QString(), QString(),
       QStringLiteral("未知错误")},
      {"service failure", std::pair{502, std::string("not json")}, false, QString(), QString(),
       QStringLiteral("HTTP 502")},
  };
  start();
  // The spaces belong to the stored password, so the first row succeeds only if the dialog sends
  // the password unstripped.
  server_.add_account("alice", " pw ");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The row without a reply of its own stands first, before any scripted reply is set for this
    // path.
    if (c.reply) server_.set_path_reply("/api/auth/login", c.reply->first, c.reply->second);
    // Requests of earlier rows would otherwise count in the check for exactly one.
    server_.clear_requests();
    QPointer<LoginDialog> dialog = open_login(QStringLiteral(" \u3000alice\t"), QStringLiteral(" pw "));
    ASSERT_TRUE(dialog);
    QPushButton* action = part<QPushButton>(dialog, "action_btn");
    press(dialog, "action_btn");
    // The reply may already have been handled when the press returns, so the busy text is checked
    // only while the button is still disabled. The null test comes first because the button goes
    // away with the dialog.
    if (!dialog.isNull() && !action->isEnabled()) {
      EXPECT_EQ(action->text(), QStringLiteral("请稍候…"));
    }
    ASSERT_TRUE(wait_until([&] { return dialog.isNull() || !prompts_.records().empty(); }));

    // The user name goes out stripped, the password as typed.
    const auto sent = requests_to("/api/auth/login");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(body_of(sent[0]), (nlohmann::json{{"username", "alice"}, {"password", " pw "}}));

    EXPECT_EQ(dialog.isNull(), c.closes);
    EXPECT_EQ(settings_string(app->settings(), "token"), c.token);
    EXPECT_EQ(account_line(), c.account_line);
    if (c.closes) {
      EXPECT_EQ(settings_string(app->settings(), "username"), QStringLiteral("alice"));
      // The button follows the token, not the user name: in the row without a token the name is
      // stored, yet the button still offers the login.
      EXPECT_EQ(sync_btn()->text(), c.token.isEmpty() ? QStringLiteral("登录同步") : QStringLiteral("同步"));
      EXPECT_TRUE(prompts_.take().empty());
    } else {
      // Taking the records also empties them; a box left over would end the next row's wait at
      // once.
      EXPECT_EQ(prompts_.take(),
                (std::vector<PromptRecord>{{PromptKind::Error, QStringLiteral("失败"), *c.error}}));
      EXPECT_TRUE(action->isEnabled());
      EXPECT_EQ(action->text(), QStringLiteral("登 录"));
      // Stripping applies to the request; the entry keeps what was typed.
      EXPECT_EQ(part<QLineEdit>(dialog, "user_entry")->text(), QStringLiteral(" \u3000alice\t"));
      dialog->close();
    }
    // Clears the account before the next row, since the failure rows expect an empty token and
    // account line.
    app->on_logout();
  }
}

TEST_F(LoginDialogTest, EmptyFieldsAreRefusedWithoutARequest) {
  // A user name of nothing but white space counts as empty, including the ideographic space U+3000
  // and the line separator U+2028.
  const struct {
    QString user;
    QString password;
  } cases[] = {{QString(), QStringLiteral("pw")},
               {QStringLiteral(" \u3000\u2028\t"), QStringLiteral("pw")},
               {QStringLiteral("alice"), QString()}};
  start();
  LoginDialog* dialog = open_dialog<LoginDialog>();
  ASSERT_TRUE(dialog);
  // The first pass runs in login mode, the second in registration mode, so six presses give six
  // warnings, each taken before the next press.
  for (int mode = 0; mode < 2; ++mode) {
    for (const auto& c : cases) {
      part<QLineEdit>(dialog, "user_entry")->setText(c.user);
      part<QLineEdit>(dialog, "pwd_entry")->setText(c.password);
      press(dialog, "action_btn");
      EXPECT_EQ(prompts_.take(), (std::vector<PromptRecord>{{PromptKind::Warning, QStringLiteral("提示"),
                                                             QStringLiteral("请填写用户名和密码")}}));
      EXPECT_TRUE(part<QPushButton>(dialog, "action_btn")->isEnabled());
    }
    press(dialog, "switch_btn");
  }
  // Checked before the counts, so that no worker is still running that could send a request later.
  EXPECT_TRUE(login_workers_done());
  EXPECT_EQ(script_->calls, 0);
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(LoginDialogTest, RegistrationSendsTheUserNameAsNicknameWithTheToken) {
  start();
  QPointer<LoginDialog> dialog = open_login(QStringLiteral("  bob "), QStringLiteral("secret"));
  ASSERT_TRUE(dialog);
  press(dialog, "switch_btn");
  press(dialog, "action_btn");
  ASSERT_TRUE(wait_until([&] { return dialog.isNull(); }));

  const auto sent = requests_to("/api/auth/register");
  ASSERT_EQ(sent.size(), 1u);
  // The stripped name goes out twice, as user name and as nickname, and the token is the one the
  // scripted verifier gave.
  EXPECT_EQ(body_of(sent[0]), (nlohmann::json{{"username", "bob"},
                                              {"password", "secret"},
                                              {"nickname", "bob"},
                                              {"turnstileToken", "turnstile-ok"}}));
  // Registration logs the user in by its own reply; a second request for the login is not made.
  EXPECT_TRUE(requests_to("/api/auth/login").empty());
  EXPECT_EQ(script_->calls, 1);
  EXPECT_EQ(settings_string(app->settings(), "token").isEmpty(), false);
  EXPECT_EQ(account_line(), QStringLiteral("已登录 · bob"));
  EXPECT_TRUE(prompts_.records().empty());
}

// The verification yields nothing (a time-out) or an empty token: no
// registration, the box, and the button text of the mode current when it
// ends, also after a switch while busy.
TEST_F(LoginDialogTest, VerificationNotCompleted) {
  const struct {
    std::optional<QString> answer;
    bool switch_back_while_busy;
    const char* restored;
  } cases[] = {
      {std::nullopt, false, "注 册"},
      {QString(), false, "注 册"},
      {std::nullopt, true, "登 录"},
  };
  start();
  LoginDialog* dialog = open_login(QStringLiteral("bob"), QStringLiteral("secret"));
  ASSERT_TRUE(dialog);
  press(dialog, "switch_btn");
  QPushButton* action = part<QPushButton>(dialog, "action_btn");
  for (const auto& c : cases) {
    {
      // The inner block frees the mutex before the press, as the verifier shares these fields.
      std::lock_guard lock(script_->mutex);
      script_->answer = c.answer;
      // Keeps the verification pending until release_verifier(), so the busy state can be checked
      // without a race.
      script_->hold = true;
    }
    press(dialog, "action_btn");
    EXPECT_FALSE(action->isEnabled());
    EXPECT_EQ(action->text(), QStringLiteral("请稍候…"));
    // Switching while busy changes title and button text but does not enable the button. This row
    // stands last because it leaves the dialog in login mode, which asks for no verification.
    if (c.switch_back_while_busy) {
      press(dialog, "switch_btn");
      EXPECT_EQ(dialog->windowTitle(), QStringLiteral("登录"));
      EXPECT_FALSE(action->isEnabled());
      EXPECT_EQ(action->text(), QStringLiteral("登 录"));
    }
    release_verifier();
    ASSERT_TRUE(wait_until([&] { return !prompts_.records().empty(); }));
    EXPECT_EQ(prompts_.take(), (std::vector<PromptRecord>{{PromptKind::Information, QStringLiteral("提示"),
                                                           QStringLiteral("未完成人机验证")}}));
    EXPECT_TRUE(action->isEnabled());
    EXPECT_EQ(action->text(), QString::fromUtf8(c.restored));
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(part<QLineEdit>(dialog, "user_entry")->text(), QStringLiteral("bob"));
  }
  EXPECT_EQ(script_->calls, 3);
  EXPECT_TRUE(server_.requests().empty());
  EXPECT_TRUE(settings_string(app->settings(), "token").isEmpty());
}

// A closed dialog drops its result, even one the service accepted.
TEST_F(LoginDialogTest, ClosingDuringARequestLeavesTheMainWindowUnchanged) {
  start();
  server_.add_account("alice", "pw");
  // Login runs first and calls no verifier, so the wait for a call count of 1 in the second pass
  // sees the registration's own call.
  for (const bool registering : {false, true}) {
    SCOPED_TRACE(registering ? "registration" : "login");
    QPointer<LoginDialog> dialog =
        open_login(QString::fromLatin1(registering ? "bob" : "alice"), QStringLiteral("pw"));
    ASSERT_TRUE(dialog);
    if (registering) {
      // The lock ends with this branch, before the action button starts the verification.
      std::lock_guard lock(script_->mutex);
      script_->hold = true;
      press(dialog, "switch_btn");
    } else {
      server_.stall_path("/api/auth/login");
    }
    press(dialog, "action_btn");
    if (registering) {
      // Closing has to happen while work is under way, so the test first waits until the verifier
      // or the service has been reached.
      ASSERT_TRUE(wait_until([&] {
        std::lock_guard lock(script_->mutex);
        return script_->calls == 1;
      }));
    } else {
      ASSERT_TRUE(wait_until([&] { return !requests_to("/api/auth/login").empty(); }));
    }
    dialog->close();
    release_verifier();
    server_.release_stalled();
    // The result comes while the closed dialog still waits for its deletion
    // (no pass of the event loop in between), then again once it is gone.
    ASSERT_TRUE(login_workers_done_without_events());
    // Delivers just the queued calls for the application object. The dialog's deletion is another
    // kind of event and stays pending, so the result meets a closed dialog that still exists.
    QCoreApplication::sendPostedEvents(QCoreApplication::instance(), QEvent::MetaCall);
    ASSERT_FALSE(dialog.isNull());
    ASSERT_TRUE(login_workers_done());
    EXPECT_TRUE(dialog.isNull());

    if (registering) {
      // Shows that the registration did reach the service, so its result was dropped and not
      // merely absent.
      EXPECT_EQ(requests_to("/api/auth/register").size(), 1u);
    }
    EXPECT_TRUE(settings_string(app->settings(), "token").isEmpty());
    EXPECT_TRUE(settings_string(app->settings(), "username").isEmpty());
    EXPECT_EQ(account_line(), QString());
    EXPECT_EQ(sync_btn()->text(), QStringLiteral("登录同步"));
    EXPECT_TRUE(prompts_.records().empty());
  }
}

// The program's own verification: the loopback page, reached by a "browser"
// that posts the token the way the page does.
TEST_F(LoginDialogTest, RegistrationThroughTheLoopbackVerification) {
  // With no test verifier set, the dialog uses the program's own verification, which calls the
  // browser opener below.
  set_turnstile_verifier_for_tests(nullptr);
  std::vector<QString> opened;
  std::mutex opened_mutex;
  set_browser_opener([&](const QString& url) {
    {
      std::lock_guard lock(opened_mutex);
      opened.push_back(url);
    }
    post_token(url, "page-token");
  });
  start();
  QPointer<LoginDialog> dialog = open_login(QStringLiteral("carol"), QStringLiteral("pw"));
  ASSERT_TRUE(dialog);
  press(dialog, "switch_btn");
  press(dialog, "action_btn");
  ASSERT_TRUE(wait_until([&] { return dialog.isNull() || !prompts_.records().empty(); }, 20000));
  // The opener refers to locals of this test and must not outlive them.
  set_browser_opener(nullptr);

  EXPECT_TRUE(dialog.isNull());
  EXPECT_TRUE(prompts_.records().empty());
  const auto sent = requests_to("/api/auth/register");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(body_of(sent[0])["turnstileToken"], "page-token");
  EXPECT_EQ(account_line(), QStringLiteral("已登录 · carol"));
  std::lock_guard lock(opened_mutex);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_TRUE(opened[0].startsWith(QStringLiteral("http://127.0.0.1:")));
}

}  // namespace
}  // namespace kwillo::test
