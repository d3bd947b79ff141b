#pragma once

#include <QDialog>
#include <QString>
#include <functional>
#include <optional>

#include "cloud/api_client.h"

class QLineEdit;
class QPushButton;

namespace kwillo {

class App;

// The browser verification that registration runs on its worker: the token,
// or no value when none came. turnstile_verify unless a test replaced it.
using TurnstileVerifier = std::function<std::optional<QString>()>;
// Replaces the verification for the dialogs opened from now on; an empty one
// restores turnstile_verify. Returns the one it replaced. UI thread.
TurnstileVerifier set_turnstile_verifier_for_tests(TurnstileVerifier verifier);

// Sign-in to the sync service, or registration with the browser
// verification. Modal over the main window; deletes itself when closed. A
// result that arrives after closing is dropped.
class LoginDialog : public QDialog {
  Q_OBJECT

 public:
  explicit LoginDialog(App& master);

 private:
  void _switch();
  void _submit();
  // Worker thread: no value when the verification gave no token.
  static std::optional<ResultRecord> _do_submit(const QString& mode, const QString& username,
                                                const QString& password, const TurnstileVerifier& verify);
  void _on_cancel_register();
  void _on_result(const ResultRecord& result, const QString& username);
  // The submit button's text in the mode current now.
  QString action_text() const;
  void apply_mode_texts();

  App& master;
  QString mode = QStringLiteral("login");
  QLineEdit* user_entry = nullptr;
  QLineEdit* pwd_entry = nullptr;
  QPushButton* action_btn = nullptr;
  QPushButton* switch_btn = nullptr;
};

}  // namespace kwillo
