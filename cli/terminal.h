#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace kwillo::cli {

// Platform layer of the companion's terminal (termios here, the console API
// on Windows).

// Standard streams carry UTF-8 bytes unchanged.
void prepare_console();

// Standard input is an interactive terminal.
bool stdin_is_terminal();

// Shows prompt on standard error and reads one line from the terminal on
// standard input without echoing it; the line break is not part of the
// result. No value when the input ends before a line was typed (Ctrl+D).
std::optional<QByteArray> read_hidden_line(const QString& prompt);

}  // namespace kwillo::cli
