#pragma once

#include <QString>
#include <QtGlobal>

#include "store/note.h"

namespace kwillo {

// Time text of a note card: "刚刚", "{m}分钟前", "今天 HH:MM" or "MM-DD HH:MM",
// measured against now_ms() in local time.
QString format_time(qint64 ts);

// One-line text of a note card: "📌 " when pinned, then "🔒 " when locked,
// then "内容已锁定" for a locked note, otherwise the body with line feeds as
// blanks cut to its first 60 code points.
QString card_text(const Note& note);

inline constexpr qsizetype CARD_TEXT_LENGTH = 60;

}  // namespace kwillo
