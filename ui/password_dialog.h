#pragma once

#include <QString>
#include <QWidget>
#include <optional>

class QLineEdit;
class QPushButton;
class QLabel;

namespace kwillo {

inline const QString PASSWORD_TITLE_DEFAULT = QStringLiteral("输入密码");
inline const QString PASSWORD_PROMPT_DEFAULT = QStringLiteral("请输入密码");

// The masked modal prompt for one password. Shown at once by the constructor;
// destroys itself when answered or closed. Never reused.
class PasswordDialog : public QWidget {
  Q_OBJECT

 public:
  explicit PasswordDialog(QWidget* parent, const QString& title = PASSWORD_TITLE_DEFAULT,
                          const QString& prompt = PASSWORD_PROMPT_DEFAULT);

  // Builds a dialog and waits in a nested event loop until it is destroyed:
  // the typed text, or no value when cancelled or closed.
  static std::optional<QString> ask(QWidget* parent, const QString& title = PASSWORD_TITLE_DEFAULT,
                                    const QString& prompt = PASSWORD_PROMPT_DEFAULT);

  void _ok();
  void _cancel();

  std::optional<QString> result;
  QLineEdit* entry = nullptr;
  QLabel* prompt_label = nullptr;
  QPushButton* cancel_btn = nullptr;
  QPushButton* ok_btn = nullptr;

 Q_SIGNALS:
  // Emitted by _ok just before the dialog goes away.
  void confirmed(const QString& text);

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void _destroy();
  bool answered_ = false;
};

// Every password question of the program: through prompts(), so tests can
// answer it; the real prompt is PasswordDialog::ask.
std::optional<QString> prompt_password(QWidget* parent, const QString& title = PASSWORD_TITLE_DEFAULT,
                                       const QString& prompt = PASSWORD_PROMPT_DEFAULT);

}  // namespace kwillo
