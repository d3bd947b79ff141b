#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace kwillo::cli {

// Platform layer of the companion's terminal (termios here, the console API
// on Windows).

// Standard streams carry UTF-8 bytes unchanged. On Windows the console's
// code pages are put back when the program ends.
void prepare_console();

// All of standard input as UTF-8 when it is an interactive console that must
// be read as text (Windows: the wide console API, up to Ctrl+Z); no value
// when standard input is to be read as bytes.
std::optional<QByteArray> read_console_input();

// Piped bytes that are not UTF-8, decoded from the code page of the console
// the program was started in (cmd.exe pipes what `echo` writes in it); no
// value when there is no such code page or the bytes are not valid in it.
std::optional<QString> decode_console_bytes(const QByteArray& bytes);

// Standard input is an interactive terminal.
bool stdin_is_terminal();

// Shows prompt on standard error and reads one line from the terminal on
// standard input without echoing it; the line break is not part of the
// result. No value when the input ends before a line was typed (Ctrl+D).
std::optional<QByteArray> read_hidden_line(const QString& prompt);

}  // namespace kwillo::cli
