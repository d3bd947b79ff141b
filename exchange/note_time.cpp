#include "exchange/note_time.h"

#include <QDateTime>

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

}  // namespace kwillo
