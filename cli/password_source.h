#pragma once

#include <QString>
#include <optional>

#include "cli/args.h"
#include "exchange/export_import.h"

namespace kwillo::cli {

// Where a command takes its passwords from: the terminal (asked each time,
// without echo), or the first line of a file or of standard input (read
// once, blanks kept, and given to every prompt of the command). Never the
// command line.
class PasswordSource {
 public:
  explicit PasswordSource(const Args& args);

  // The prompt for the flows. A failure to read (no terminal, unreadable
  // file) answers no value and is kept in error().
  PasswordPrompt prompt();
  QString error() const { return error_; }

 private:
  std::optional<QString> ask(const QString& prompt_text);

  QString file_;
  bool from_stdin_ = false;
  std::optional<QString> once_;
  QString error_;
};

// The options of PasswordSource, for the commands that take passwords.
inline const OptionDef PASSWORD_FILE{QStringLiteral("--password-file"), true};
inline const OptionDef PASSWORD_STDIN{QStringLiteral("--password-stdin"), false};

}  // namespace kwillo::cli
