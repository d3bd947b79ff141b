#include "exchange/note_time.h"

#include <QDateTime>

#include "app/text_util.h"

namespace kwillo {
namespace {

void put_digits(QChar*& out, int value, int width) {
  for (int k = width - 1; k >= 0; --k) {
    out[k] = QChar(u'0' + value % 10);
    value /= 10;
  }
  out += width;
}

}  // namespace

QString format_note_time(qint64 ms) {
  const QDateTime dt = QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime);
  const QDate date = dt.date();
  const QTime time = dt.time();
  if (!dt.isValid() || date.year() < 1 || date.year() > 9999)
    throw NoteTimeError("创建时间无法以本地时间表示：" + std::to_string(ms));
  QString text(16, Qt::Uninitialized);
  QChar* out = text.data();
  put_digits(out, date.year(), 4);
  *out++ = u'-';
  put_digits(out, date.month(), 2);
  *out++ = u'-';
  put_digits(out, date.day(), 2);
  *out++ = u' ';
  put_digits(out, time.hour(), 2);
  *out++ = u':';
  put_digits(out, time.minute(), 2);
  return text;
}

QString format_note_created_at(const Note& note) {
  try {
    return format_note_time(note.created_at);
  } catch (const NoteTimeError&) {
    QString start;
    if (note.locked()) {
      start = QStringLiteral("（已锁定）");
    } else {
      QString line = strip(note.content).section(QLatin1Char('\n'), 0, 0);
      start = left_code_points(line, 20);
      if (start.size() < line.size() || line.size() < strip(note.content).size()) start += QStringLiteral("…");
      start = QStringLiteral("“") + start + QStringLiteral("”");
    }
    throw NoteTimeError(QStringLiteral("笔记 %1 %2 的创建时间无法以本地时间表示：%3")
                            .arg(note.id)
                            .arg(start)
                            .arg(note.created_at)
                            .toStdString());
  }
}

}  // namespace kwillo
