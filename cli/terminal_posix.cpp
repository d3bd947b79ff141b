/*
 * Reads a password from a POSIX terminal with echo switched off, and supplies the plain answers
 * for the console functions that need no work here. read_hidden_line() saves the terminal mode,
 * installs signal handlers, hides the input, reads byte by byte and then undoes both changes. The
 * saved mode and its flag are file-wide because a signal handler receives only the signal number.
 */
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <iterator>

#include "cli/terminal.h"

namespace kwillo::cli {
namespace {

termios saved_mode;
volatile sig_atomic_t mode_changed = 0;

// A signal while echo is off must not leave the user's terminal silent.
void restore_and_reraise(int sig) {
  if (mode_changed) tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_mode);
  // With the default action back in place, the raised signal ends the program as it would have
  // without the guard.
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

constexpr int GUARDED_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

}  // namespace

void prepare_console() {}

// Terminals here pass UTF-8 bytes through; standard input is read as bytes.
std::optional<QByteArray> read_console_input() { return std::nullopt; }

std::optional<QString> decode_console_bytes(const QByteArray&) { return std::nullopt; }

bool stdin_is_terminal() { return isatty(STDIN_FILENO) == 1; }

std::optional<QByteArray> read_hidden_line(const QString& prompt) {
  std::fputs(prompt.toUtf8().constData(), stderr);
  std::fflush(stderr);

  struct sigaction previous[std::size(GUARDED_SIGNALS)];
  const bool echo_off = tcgetattr(STDIN_FILENO, &saved_mode) == 0;
  if (echo_off) {
    struct sigaction guard = {};
    guard.sa_handler = restore_and_reraise;
    sigemptyset(&guard.sa_mask);
    // Handlers go in before echo goes off, so no moment is left with a silent terminal and no
    // guard.
    for (std::size_t i = 0; i < std::size(GUARDED_SIGNALS); ++i)
      sigaction(GUARDED_SIGNALS[i], &guard, &previous[i]);
    termios quiet = saved_mode;
    // Only ECHO is cleared; the terminal's other modes, such as line editing, stay as they were.
    quiet.c_lflag &= ~tcflag_t(ECHO);
    mode_changed = tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
  }

  QByteArray line;
  bool line_ended = false;
  for (;;) {
    char c = 0;
    const ssize_t n = read(STDIN_FILENO, &c, 1);
    // An interrupted read has lost nothing, so it is simply repeated.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (c == '\n') {
      line_ended = true;
      break;
    }
    line.append(c);
  }

  if (echo_off) {
    // The mode is restored while the handlers are still installed.
    if (mode_changed) tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_mode);
    mode_changed = 0;
    for (std::size_t i = 0; i < std::size(GUARDED_SIGNALS); ++i)
      sigaction(GUARDED_SIGNALS[i], &previous[i], nullptr);
  }
  std::fputs("\n", stderr);  // the Enter key was not echoed
  std::fflush(stderr);
  // Enter alone gives an empty line, "abc" followed by end of input gives "abc", and end of input
  // with nothing typed gives no value.
  if (!line_ended && line.isEmpty()) return std::nullopt;
  if (line.endsWith('\r')) line.chop(1);
  return line;
}

}  // namespace kwillo::cli
