#include "exchange/note_time.h"

#include <QDateTime>
#include <limits>
#include <optional>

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

constexpr qint64 kHourMs = 3'600'000;

// Local time asks the C library for the zone on every call, which costs
// more than the rest of an export's header. Notes close in time share the
// offset of their hour once both ends of that hour are seen to have it (no
// zone changes its offset twice within an hour).
struct HourOffset {
  qint64 hour = std::numeric_limits<qint64>::min();
  int seen = 0;               // notes of this hour so far
  std::optional<int> offset;  // seconds east of UTC for the whole hour
};

std::optional<int> offset_of_hour(qint64 hour) {
  const QDateTime start = QDateTime::fromMSecsSinceEpoch(hour * kHourMs, Qt::LocalTime);
  const QDateTime end = QDateTime::fromMSecsSinceEpoch(hour * kHourMs + kHourMs - 1, Qt::LocalTime);
  if (!start.isValid() || !end.isValid() || start.offsetFromUtc() != end.offsetFromUtc()) return std::nullopt;
  return start.offsetFromUtc();
}

}  // namespace

QString format_note_time(qint64 ms) {
  // Years 1900-2200 only: far from the limits of either conversion.
  constexpr qint64 kFrom = -2'208'988'800'000, kTo = 7'258'118'400'000;
  thread_local HourOffset last;
  QDateTime dt;
  if (ms >= kFrom && ms < kTo) {
    const qint64 hour = ms >= 0 ? ms / kHourMs : (ms - kHourMs + 1) / kHourMs;
    if (hour != last.hour) last = HourOffset{hour, 0, std::nullopt};
    // The hour's ends are looked at from its second note on.
    if (++last.seen == 2) last.offset = offset_of_hour(hour);
    if (last.offset) dt = QDateTime::fromMSecsSinceEpoch(ms + qint64(*last.offset) * 1000, Qt::UTC);
  }
  if (!dt.isValid()) dt = QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime);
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
      if (start.size() < line.size() || line.size() < strip(note.content).size())
        start += QStringLiteral("…");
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
