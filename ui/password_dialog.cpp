/*
 * Asks for one password in a small window and reports the answer through result and the confirmed
 * signal. Confirming and cancelling both end in _destroy, which hides the window and deletes it
 * later, while the frame's close control deletes it directly. The static ask builds on that: it
 * collects the text from the signal and waits for the destruction, which every way out leads to.
 */
#include "ui/password_dialog.h"

#include <QEventLoop>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/constants.h"
#include "app/window_util.h"
#include "ui/layout_util.h"
#include "ui/prompts.h"
#include "ui/theme.h"

namespace kwillo {

PasswordDialog::PasswordDialog(QWidget* parent, const QString& title, const QString& prompt)
    : QWidget(parent, Qt::Dialog) {
  setObjectName(QStringLiteral("password_dialog"));
  setup_secondary_window(this, parent, title, 320, 170);
  // The frame's close control destroys the dialog without an answer.
  setAttribute(Qt::WA_DeleteOnClose);

  auto* column = tight(new QVBoxLayout(this));

  prompt_label = new QLabel(prompt);
  prompt_label->setObjectName(QStringLiteral("password_prompt"));
  prompt_label->setFont(ui_font(12));
  prompt_label->setAlignment(Qt::AlignCenter);
  column->addLayout(padded(prompt_label, {24, 20, 24, 8}, Qt::AlignHCenter));

  entry = new QLineEdit;
  entry->setObjectName(QStringLiteral("password_entry"));
  entry->setEchoMode(QLineEdit::Password);
  entry->setFont(ui_font(13));
  entry->setFixedHeight(36);
  entry->setStyleSheet(entry_style(10));
  column->addLayout(padded(entry, {24, 4, 24, 4}));

  auto* buttons = new QWidget;
  buttons->setObjectName(QStringLiteral("password_buttons"));
  auto* row = tight(new QHBoxLayout(buttons));
  cancel_btn = new QPushButton(QStringLiteral("取消"));
  cancel_btn->setObjectName(QStringLiteral("password_cancel"));
  ok_btn = new QPushButton(QStringLiteral("确定"));
  ok_btn->setObjectName(QStringLiteral("password_ok"));
  cancel_btn->setStyleSheet(
      button_style({8, {"gray85", "gray25"}, {"gray20", "gray80"}, {"gray80", "gray30"}}));
  ok_btn->setStyleSheet(button_style({8, PRIMARY, theme::accent_text(), PRIMARY_HOVER}));
  for (QPushButton* b : {cancel_btn, ok_btn}) {
    b->setFont(ui_font(12));
    b->setFixedSize(80, 32);
    b->setCursor(Qt::PointingHandCursor);
    row->addLayout(padded(b, {6, 0, 6, 0}));
  }
  column->addLayout(padded(buttons, {0, 12, 0, 12}, Qt::AlignHCenter));
  column->addStretch(1);

  connect(cancel_btn, &QPushButton::clicked, this, &PasswordDialog::_cancel);
  connect(ok_btn, &QPushButton::clicked, this, &PasswordDialog::_ok);
  // Enter confirms only from the entry; Escape cancels from anywhere inside.
  connect(entry, &QLineEdit::returnPressed, this, &PasswordDialog::_ok);

  show();
  activateWindow();
  // Focus comes last, once the window is shown and activated, so that typing goes straight into
  // the entry.
  entry->setFocus(Qt::OtherFocusReason);
}

void PasswordDialog::keyPressEvent(QKeyEvent* event) {
  // The entry and the buttons pass Escape on to their window.
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    event->accept();
    _cancel();
    return;
  }
  QWidget::keyPressEvent(event);
}

void PasswordDialog::_ok() {
  if (answered_) return;
  // An empty entry still counts as an answer: an empty string, not the missing value that
  // cancelling gives.
  result = entry->text();
  // Emitted before _destroy, so that ask has the text by the time its loop quits.
  Q_EMIT confirmed(*result);
  _destroy();
}

void PasswordDialog::_cancel() {
  // The object lives on until the event loop deletes it; a late cancel in that time must not wipe
  // a confirmed result.
  if (answered_) return;
  result.reset();
  _destroy();
}

void PasswordDialog::_destroy() {
  // Runs inside the entry's or a button's own handler: delete once that has
  // returned, and answer only once.
  answered_ = true;
  hide();
  deleteLater();
}

std::optional<QString> PasswordDialog::ask(QWidget* parent, const QString& title, const QString& prompt) {
  std::optional<QString> answer;
  QPointer<PasswordDialog> dialog = new PasswordDialog(parent, title, prompt);
  QObject::connect(dialog, &PasswordDialog::confirmed, dialog,
                   [&answer](const QString& text) { answer = text; });
  QEventLoop loop;
  // Waiting for destroyed rather than confirmed also ends the loop on cancel, on the frame's close
  // control and when the parent is deleted; answer then has no value.
  QObject::connect(dialog, &QObject::destroyed, &loop, &QEventLoop::quit);
  // Once the dialog is gone, destroyed will not come again and the loop would have nothing to end
  // it.
  if (dialog) loop.exec();
  return answer;
}

std::optional<QString> prompt_password(QWidget* parent, const QString& title, const QString& prompt) {
  // Goes through the installed prompts; the real ones lead on to PasswordDialog::ask.
  return prompts().password(parent, title, prompt);
}

}  // namespace kwillo
