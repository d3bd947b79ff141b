// The console layer of kwillo-cli on Windows. Console input is read through
// the wide API, so typed Chinese arrives whatever the console's code page;
// output is UTF-8 bytes with the output code page set to UTF-8 while the
// program runs.
#include <fcntl.h>
#include <io.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <string_view>

#include "cli/terminal.h"
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace kwillo::cli {
namespace {

// The code pages the console had when the program started (0: no console).
UINT original_input_cp = 0;
UINT original_output_cp = 0;

void restore_code_pages() {
  if (original_output_cp != 0) SetConsoleOutputCP(original_output_cp);
}

// The console mode while echo is off for a password, and whether it still
// has to be put back. Ctrl+C, Ctrl+Break or closing the window end the
// process from another thread; the handler puts echo back first, then lets
// the default handler end the program as usual.
HANDLE hidden_input = INVALID_HANDLE_VALUE;
DWORD saved_input_mode = 0;
std::atomic<bool> input_mode_changed{false};

BOOL WINAPI restore_on_break(DWORD event) {
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT || event == CTRL_CLOSE_EVENT) {
    if (input_mode_changed.exchange(false)) SetConsoleMode(hidden_input, saved_input_mode);
    restore_code_pages();
  }
  return FALSE;  // on to the default handler, which ends the process
}

bool is_console(HANDLE handle) {
  DWORD mode = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

}  // namespace

void prepare_console() {
  // GetConsoleCP answers 0 when the process has no console.
  original_input_cp = GetConsoleCP();
  original_output_cp = GetConsoleOutputCP();
  if (original_output_cp != 0) {
    SetConsoleOutputCP(CP_UTF8);
    std::atexit(restore_code_pages);
  }
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
}

// _isatty is also true for the NUL device; only a console has a console mode.
bool stdin_is_terminal() { return is_console(GetStdHandle(STD_INPUT_HANDLE)); }

std::optional<QByteArray> read_console_input() {
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  if (!is_console(input)) return std::nullopt;
  std::wstring text;
  wchar_t buffer[4096];
  for (;;) {
    DWORD read = 0;
    if (!ReadConsoleW(input, buffer, DWORD(std::size(buffer)), &read, nullptr) || read == 0) break;
    const std::wstring_view chunk(buffer, read);
    // Ctrl+Z ends console input, as it does for every console program.
    const std::size_t end = chunk.find(L'\x1A');
    text.append(chunk.substr(0, end));
    if (end != std::wstring_view::npos) break;
  }
  return QString::fromWCharArray(text.data(), qsizetype(text.size())).toUtf8();
}

std::optional<QString> decode_console_bytes(const QByteArray& bytes) {
  // cmd.exe converts what it pipes with the console's output code page; the
  // input code page serves when that one is UTF-8 already.
  UINT cp = original_output_cp != CP_UTF8 ? original_output_cp : original_input_cp;
  if (cp == 0 || cp == CP_UTF8 || bytes.isEmpty()) return std::nullopt;
  const int n = MultiByteToWideChar(cp, MB_ERR_INVALID_CHARS, bytes.constData(), int(bytes.size()), nullptr, 0);
  if (n <= 0) return std::nullopt;
  std::wstring wide(std::size_t(n), L'\0');
  if (MultiByteToWideChar(cp, MB_ERR_INVALID_CHARS, bytes.constData(), int(bytes.size()), wide.data(), n) != n)
    return std::nullopt;
  return QString::fromWCharArray(wide.data(), qsizetype(wide.size()));
}

std::optional<QByteArray> read_hidden_line(const QString& prompt) {
  std::fputs(prompt.toUtf8().constData(), stderr);
  std::fflush(stderr);

  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  const bool echo_off = GetConsoleMode(input, &mode) != 0;
  if (echo_off) {
    hidden_input = input;
    saved_input_mode = mode;
    SetConsoleCtrlHandler(restore_on_break, TRUE);
    input_mode_changed = SetConsoleMode(input, mode & ~DWORD(ENABLE_ECHO_INPUT)) != 0;
  }

  std::wstring line;
  bool line_ended = false;
  for (;;) {
    wchar_t c = 0;
    DWORD read = 0;
    // Ctrl+C makes the read fail (ERROR_OPERATION_ABORTED) while the handler runs.
    if (!ReadConsoleW(input, &c, 1, &read, nullptr) || read == 0) break;
    if (c == L'\n') {
      line_ended = true;
      break;
    }
    if (c == 0x1A && line.empty()) break;  // Ctrl+Z: end of input
    line.push_back(c);
  }

  if (echo_off) {
    if (input_mode_changed.exchange(false)) SetConsoleMode(input, saved_input_mode);
    SetConsoleCtrlHandler(restore_on_break, FALSE);
  }
  std::fputs("\n", stderr);
  std::fflush(stderr);
  if (!line_ended && line.empty()) return std::nullopt;
  if (!line.empty() && line.back() == L'\r') line.pop_back();
  return QString::fromWCharArray(line.data(), qsizetype(line.size())).toUtf8();
}

}  // namespace kwillo::cli
