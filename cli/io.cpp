/*
 * Moves bytes and text between the commands and the standard streams. Output is converted to
 * UTF-8, written and flushed in the same call. Input is taken either whole or as one line, and
 * whole input tries the interactive console first, then the raw byte stream.
 */
#include "cli/io.h"
#include "app/text_util.h"

#include <QFile>
#include <cstdio>

#include "cli/terminal.h"
#include "store/codec.h"

namespace kwillo::cli {

void out(const QByteArray& bytes) {
  std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stdout);
  std::fflush(stdout);
}

void out_line(const QString& text) { out(text.toUtf8() + '\n'); }

void err(const QString& text) {
  const QByteArray bytes = text.toUtf8() + '\n';
  std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stderr);
  std::fflush(stderr);
}

// Standard input that cannot be opened gives an empty text, not "no value".
std::optional<QString> read_all_stdin() {
  QByteArray bytes;
  if (std::optional<QByteArray> typed = read_console_input()) {
    bytes = std::move(*typed);
  } else {
    QFile in;
    if (!in.open(stdin, QIODevice::ReadOnly)) return QString();
    bytes = in.readAll();
  }
  // UTF-8 is tested first, so the code page fallback sees only bytes that fail it.
  if (!is_valid_utf8(bytes)) return decode_console_bytes(bytes);
  return utf8_to_qstring(bytes);
}

// Stops at whichever break comes first: "ab\r\ncd" gives "ab", and bytes without a break come back
// whole.
QByteArray first_line(const QByteArray& bytes) {
  qsizetype end = 0;
  while (end < bytes.size() && bytes.at(end) != '\n' && bytes.at(end) != '\r') ++end;
  return bytes.left(end);
}

QByteArray read_stdin_line() {
  QFile in;
  if (!in.open(stdin, QIODevice::ReadOnly)) return {};
  return first_line(in.readLine());
}

}  // namespace kwillo::cli
