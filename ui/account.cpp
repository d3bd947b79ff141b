// The account area of the main window and the sync button.
#include <QLabel>
#include <QPushButton>

#include "ui/app.h"

namespace kwillo {

// Login and logout both write the token and user name to the settings record, save it, and then
// redraw the account area from that record. An empty token counts as logged out, both for the
// texts shown and for the dialog that the sync button opens.
void App::_update_account_ui() {
  if (!settings_string(settings_, "token").isEmpty()) {
    status_label->setText(QStringLiteral("已登录 · ") + settings_string(settings_, "username"));
    sync_btn->setText(QStringLiteral("同步"));
  } else {
    status_label->clear();
    sync_btn->setText(QStringLiteral("登录同步"));
  }
}

void App::on_login(const QString& token, const QString& username) {
  set_settings_string(settings_, "token", token);
  set_settings_string(settings_, "username", username);
  save_settings(settings_);
  _update_account_ui();
}

void App::on_logout() {
  set_settings_string(settings_, "token", QString());
  set_settings_string(settings_, "username", QString());
  save_settings(settings_);
  _update_account_ui();
}

void App::_on_sync_click() {
  if (settings_string(settings_, "token").isEmpty())
    _open_login_dialog();
  else
    _open_sync_dialog();
}

}  // namespace kwillo
