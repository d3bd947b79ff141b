/*
 * Answers password prompts from standard input, a file or the terminal. The callback from prompt()
 * leads to ask(), which picks the source, checks the bytes for UTF-8 and converts them. The first
 * failure is kept in error_ and ends later prompts, while a password from a file or from standard
 * input is kept in once_ and given again.
 */
#include "cli/password_source.h"
#include "app/text_util.h"

#include <QDir>
#include <QFile>

#include "cli/io.h"
#include "cli/terminal.h"
#include "store/codec.h"

namespace kwillo::cli {

PasswordSource::PasswordSource(const Args& args)
    : file_(args.value(PASSWORD_FILE.name)), from_stdin_(args.has(PASSWORD_STDIN.name)) {}

PasswordPrompt PasswordSource::prompt() {
  // The callback holds this object's address, so the PasswordSource must outlive it.
  return [this](const QString&, const QString& prompt_text) { return ask(prompt_text); };
}

std::optional<QString> PasswordSource::ask(const QString& prompt_text) {
  if (!error_.isEmpty()) return std::nullopt;
  // The line is already consumed from standard input; reading again would take the next one.
  if (once_) return once_;

  std::optional<QByteArray> line;
  const bool once = from_stdin_ || !file_.isEmpty();
  // Standard input wins when both options are given.
  if (from_stdin_) {
    line = read_stdin_line();
  } else if (!file_.isEmpty()) {
    QFile file(file_);
    if (!file.open(QIODevice::ReadOnly)) {
      error_ =
          QStringLiteral("无法读取密码文件：%1: %2").arg(file.errorString(), QDir::toNativeSeparators(file_));
      return std::nullopt;
    }
    line = first_line(file.readLine());
    // Editors on Windows begin a UTF-8 file with a byte-order mark; it is
    // not part of what the user typed.
    if (line->startsWith("\xEF\xBB\xBF")) line->remove(0, 3);
  } else {
    if (!stdin_is_terminal()) {
      error_ = QStringLiteral("需要密码：请在终端中输入，或使用 --password-file 文件 / --password-stdin");
      return std::nullopt;
    }
    line = read_hidden_line(prompt_text);
    // error_ stays empty here, which lets a caller tell a cancelled prompt from a failed read.
    if (!line) return std::nullopt;  // input ended: cancelled, as the window's prompt
  }
  if (!is_valid_utf8(*line)) {
    error_ = QStringLiteral("密码不是有效的 UTF-8 文本");
    return std::nullopt;
  }
  QString password = utf8_to_qstring(*line);
  if (once) once_ = password;
  return password;
}

}  // namespace kwillo::cli
