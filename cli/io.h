#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace kwillo::cli {

// Exit status of every command.
inline constexpr int EXIT_OK = 0;
inline constexpr int EXIT_REFUSED = 1;  // refused input or a failed operation
inline constexpr int EXIT_USAGE = 2;

// UTF-8 to the standard streams; err() adds the line break.
void out(const QByteArray& bytes);
void out_line(const QString& text);
void err(const QString& text);

// All of standard input; no value when it is not valid UTF-8.
std::optional<QString> read_all_stdin();

// The first line of bytes without its line break (LF, CR LF or CR).
QByteArray first_line(const QByteArray& bytes);
// The first line of standard input without its line break.
QByteArray read_stdin_line();

}  // namespace kwillo::cli
