/*
 * Makes the short texts of a note card: the time by age first and calendar day second, the body
 * only when the note is not locked.
 */
#include "exchange/note_text.h"

#include <QDateTime>

#include "app/clock.h"
#include "app/text_util.h"

namespace kwillo {

QString format_time(qint64 ts) {
  const qint64 now = now_ms();
  const qint64 diff = now - ts;
  // A time ahead of the clock gives a negative difference and lands here too.
  if (diff < 60'000) return QStringLiteral("刚刚");
  if (diff < 3'600'000) return QString::number(diff / 60'000) + QStringLiteral("分钟前");
  const QDateTime local = QDateTime::fromMSecsSinceEpoch(ts);
  // At 01:00 a note from 23:00 is two hours old but gets its date.
  if (diff < 86'400'000 && local.date() == QDateTime::fromMSecsSinceEpoch(now).date())
    return QStringLiteral("今天 ") + local.toString(QStringLiteral("HH:mm"));
  return local.toString(QStringLiteral("MM-dd HH:mm"));
}

QString card_text(const Note& note) {
  QString text;
  if (note.pinned()) text += QStringLiteral("📌 ");
  if (note.locked()) return text + QStringLiteral("🔒 内容已锁定");
  QString body = note.content;
  body.replace(QLatin1Char('\n'), QLatin1Char(' '));
  return text + left_code_points(body, CARD_TEXT_LENGTH);
}

}  // namespace kwillo
