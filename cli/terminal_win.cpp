#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string>

#include "cli/terminal.h"
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace kwillo::cli {

void prepare_console() {
  SetConsoleOutputCP(CP_UTF8);
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
}

// _isatty is also true for the NUL device; only a console has a console mode.
bool stdin_is_terminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
}

std::optional<QByteArray> read_hidden_line(const QString& prompt) {
  std::fputs(prompt.toUtf8().constData(), stderr);
  std::fflush(stderr);

  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  DWORD saved_mode = 0;
  const bool echo_off = GetConsoleMode(input, &saved_mode) != 0;
  if (echo_off) SetConsoleMode(input, saved_mode & ~DWORD(ENABLE_ECHO_INPUT));

  std::wstring line;
  bool line_ended = false;
  for (;;) {
    wchar_t c = 0;
    DWORD read = 0;
    if (!ReadConsoleW(input, &c, 1, &read, nullptr) || read == 0) break;
    if (c == L'\n') {
      line_ended = true;
      break;
    }
    if (c == 0x1A && line.empty()) break;  // Ctrl+Z: end of input
    line.push_back(c);
  }

  if (echo_off) SetConsoleMode(input, saved_mode);
  std::fputs("\n", stderr);
  std::fflush(stderr);
  if (!line_ended && line.empty()) return std::nullopt;
  if (!line.empty() && line.back() == L'\r') line.pop_back();
  return QString::fromWCharArray(line.data(), qsizetype(line.size())).toUtf8();
}

}  // namespace kwillo::cli
