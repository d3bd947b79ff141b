// Writes a small Word package to the path given, for the check with a real
// .docx reader (read_docx.py).
#include <QDateTime>
#include <QFile>
#include <cstdio>
#include <vector>

#include "exchange/docx_writer.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUT.docx\n", argv[0]);
    return 2;
  }
  auto note = [](const char16_t* tag, QDateTime created, const char16_t* body, int pinned, const char* hash) {
    kwillo::Note n;
    n.tag = QString::fromUtf16(tag);
    n.created_at = created.toMSecsSinceEpoch();
    n.content = QString::fromUtf16(body);
    n.is_pinned = pinned;
    if (hash) n.locked_hash = QString::fromLatin1(hash);
    return n;
  };
  const std::vector<kwillo::Note> notes = {
      note(u"工作", QDateTime(QDate(2024, 3, 5), QTime(14, 7, 33)), u"第一行\n\n第三行 😀", 1,
           "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"),
      note(u"a<b>", QDateTime(QDate(2023, 12, 31), QTime(23, 59)), u"a<b & \"c\" 'd' &lt;\tend\u0001\n", 0,
           nullptr),
      // Indentation and tabs must survive a word processor.
      note(u"代码", QDateTime(QDate(2024, 1, 2), QTime(3, 4)), u"    缩进四格\n\t制表\t符\n末尾空格  ", 0, nullptr),
  };
  QFile out(QString::fromLocal8Bit(argv[1]));
  if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 1;
  const QByteArray bytes = kwillo::build_docx_bytes(notes);
  return out.write(bytes) == bytes.size() ? 0 : 1;
}
