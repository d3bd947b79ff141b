/*
 * Shows one form for both sign-in and registration, with mode deciding its texts and which request
 * runs. _submit checks the entries, then hands copies of them to a worker that runs _do_submit.
 * The outcome comes back to the dialog as a result record, or as no value when the verification
 * gave no token. Both outcomes enable the button again before anything else happens. Success goes
 * to the main window's on_login, and then the dialog closes.
 */
#include "ui/login_dialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/constants.h"
#include "app/text_util.h"
#include "app/window_util.h"
#include "app/worker.h"
#include "cloud/true_like.h"
#include "cloud/turnstile.h"
#include "ui/action_guard.h"
#include "ui/app.h"
#include "ui/layout_util.h"
#include "ui/prompts.h"
#include "ui/theme.h"
#include "ui/widgets.h"

namespace kwillo {
namespace {

const QString LOGIN = QStringLiteral("login");
const QString REGISTER = QStringLiteral("register");

// Starts out empty on first use; empty means that current_verifier falls back to turnstile_verify.
TurnstileVerifier& verifier_override() {
  static TurnstileVerifier verifier;
  return verifier;
}

// Copied on the UI thread for each request, so the worker holds its own.
TurnstileVerifier current_verifier() {
  if (verifier_override()) return verifier_override();
  return [] { return turnstile_verify(); };
}

QLineEdit* entry(const QString& placeholder, const QString& name) {
  auto* e = new QLineEdit;
  e->setObjectName(name);
  e->setPlaceholderText(placeholder);
  e->setFont(ui_font(13));
  e->setFixedHeight(38);
  e->setStyleSheet(entry_style(10));
  return e;
}

QLabel* plain_label(const QString& text, const QString& name, const QFont& font) {
  auto* label = new QLabel(text);
  label->setObjectName(name);
  label->setTextFormat(Qt::PlainText);
  label->setFont(font);
  label->setAlignment(Qt::AlignCenter);
  return label;
}

}  // namespace

TurnstileVerifier set_turnstile_verifier_for_tests(TurnstileVerifier verifier) {
  return std::exchange(verifier_override(), std::move(verifier));
}

LoginDialog::LoginDialog(App& master) : QDialog(&master), master(master) {
  setObjectName(QStringLiteral("login_dialog"));
  setAttribute(Qt::WA_DeleteOnClose);
  setup_secondary_window(this, &master, QStringLiteral("登录"), 360, 360);

  auto* rows = tight(new QVBoxLayout(this));
  rows->addLayout(
      padded(plain_label(QStringLiteral("登录Kwillo"), QStringLiteral("login_title"), ui_font(18, true)),
             {24, 24, 24, 6}, Qt::AlignHCenter));
  QLabel* subtitle =
      plain_label(QStringLiteral("登录后可跨设备同步笔记"), QStringLiteral("login_subtitle"), ui_font(12));
  set_text_color(subtitle, "gray50");
  rows->addLayout(padded(subtitle, {0, 0, 0, 12}, Qt::AlignHCenter));

  user_entry = entry(QStringLiteral("用户名"), QStringLiteral("user_entry"));
  rows->addLayout(padded(user_entry, {24, 6, 24, 6}));
  pwd_entry = entry(QStringLiteral("密码"), QStringLiteral("pwd_entry"));
  pwd_entry->setEchoMode(QLineEdit::Password);
  rows->addLayout(padded(pwd_entry, {24, 6, 24, 6}));

  action_btn = accent_button(QStringLiteral("登 录"), QStringLiteral("action_btn"), ui_font(13, true), 12);
  action_btn->setFixedHeight(40);
  rows->addLayout(padded(action_btn, {24, 12, 24, 6}));
  connect(action_btn, &QPushButton::clicked, this, [this] { _submit(); });

  switch_btn = styled_button(QStringLiteral("没有账号？注册"), QStringLiteral("switch_btn"),
                             {8, "transparent", PRIMARY, {"gray85", "gray25"}}, ui_font(12));
  switch_btn->setFixedHeight(32);
  rows->addLayout(padded(switch_btn, {24, 4, 24, 4}, Qt::AlignHCenter));
  connect(switch_btn, &QPushButton::clicked, this, [this] { _switch(); });
  rows->addStretch(1);

  // No entry takes the focus when the dialog opens: the dialog itself holds it.
  setFocusPolicy(Qt::StrongFocus);
  setFocus();
}

QString LoginDialog::action_text() const {
  return mode == REGISTER ? QStringLiteral("注 册") : QStringLiteral("登 录");
}

void LoginDialog::apply_mode_texts() {
  const bool registering = mode == REGISTER;
  setWindowTitle(registering ? QStringLiteral("注册") : QStringLiteral("登录"));
  switch_btn->setText(registering ? QStringLiteral("已有账号？登录") : QStringLiteral("没有账号？注册"));
  // While busy the button stays disabled; only its text follows the mode.
  action_btn->setText(action_text());
}

// The entries are left alone, so a name and password already typed carry over to the other mode.
void LoginDialog::_switch() {
  mode = mode == LOGIN ? REGISTER : LOGIN;
  apply_mode_texts();
}

void LoginDialog::_submit() {
  // The name is stripped but the password is taken as typed, since spaces count in it: a password
  // of three spaces passes the check below.
  const QString username = strip(user_entry->text());
  const QString password = pwd_entry->text();
  if (username.isEmpty() || password.isEmpty()) {
    prompts().warning(this, QStringLiteral("提示"), QStringLiteral("请填写用户名和密码"));
    return;
  }
  // Disabled before the worker starts, so a second click cannot send the same request again while
  // the first one runs.
  action_btn->setEnabled(false);
  action_btn->setText(QStringLiteral("请稍候…"));
  // The worker gets copies: the mode of this moment and its own verifier.
  run_in_worker([mode = mode, username, password,
                 verify = current_verifier()] { return _do_submit(mode, username, password, verify); },
                this,
                [this, username](std::optional<ResultRecord> result) {
                  // Closed but not yet deleted: the result is dropped all the same.
                  if (!isVisible()) return;
                  // A record goes to _on_result whether it reports success or failure; no value
                  // leads to the verification message instead.
                  if (result)
                    _on_result(*result, username);
                  else
                    _on_cancel_register();
                });
}

// Static, so that it cannot reach the widgets, which belong to the UI thread. Everything it needs
// comes in as arguments.
std::optional<ResultRecord> LoginDialog::_do_submit(const QString& mode, const QString& username,
                                                    const QString& password,
                                                    const TurnstileVerifier& verify) {
  if (mode != REGISTER) return ApiClient::login(username, password);
  const std::optional<QString> token = verify();
  // An empty token counts as none, and the attempt ends here before a registration is sent.
  if (!token || token->isEmpty()) return std::nullopt;
  return ApiClient::register_with_turnstile(username, password, username, *token);
}

void LoginDialog::_on_cancel_register() {
  action_btn->setEnabled(true);
  action_btn->setText(action_text());
  prompts().information(this, QStringLiteral("提示"), QStringLiteral("未完成人机验证"));
}

void LoginDialog::_on_result(const ResultRecord& result, const QString& username) {
  action_btn->setEnabled(true);
  // The text follows the mode current now, not the one submitted: a sign-in followed by a switch
  // to registration comes back to a button that reads 注 册.
  action_btn->setText(action_text());
  if (is_true_like(result, "ok")) {
    // A failed settings save ends the action here; the dialog then stays open.
    run_action([&] {
      // This is the name captured at submission, not what the entry holds now, since the user can
      // edit it while the request runs.
      master.on_login(result_text(result, "token"), username);
      // WA_DeleteOnClose defers the deletion to the event loop, so the dialog is still valid while
      // this handler returns.
      close();
    });
    return;
  }
  // A record without an error text still gets a message, the general one.
  prompts().error(this, QStringLiteral("失败"), result_error(result).value_or(QStringLiteral("未知错误")));
}

}  // namespace kwillo
