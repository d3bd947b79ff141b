#include "cli/io.h"
#include "app/text_util.h"

#include <QFile>
#include <cstdio>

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

std::optional<QString> read_all_stdin() {
  QFile in;
  if (!in.open(stdin, QIODevice::ReadOnly)) return QString();
  const QByteArray bytes = in.readAll();
  if (!is_valid_utf8(bytes)) return std::nullopt;
  return utf8_to_qstring(bytes);
}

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
