#pragma once

// The notes the format benchmarks write and read: every tenth pinned, every
// seventh locked, bodies of one to five lines of mixed Chinese and Latin.

#include <QString>
#include <QStringList>
#include <vector>

#include "store/note.h"

namespace kwillo::bench {

inline std::vector<Note> exchange_notes(int count, const QStringList& tags) {
  const QString line = QStringLiteral("今天的会议记录 meeting notes，待办事项 follow up; ");
  std::vector<Note> out;
  out.reserve(size_t(count));
  for (int i = 0; i < count; ++i) {
    Note n;
    n.id = i + 1;
    n.tag = tags[i % tags.size()];
    n.created_at = 1'700'000'000'000LL + qint64(i) * 61'000;
    n.is_pinned = i % 10 == 0;
    if (i % 7 == 0)
      n.locked_hash = QStringLiteral("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");
    for (int k = 0; k <= i % 5; ++k)
      n.content += (k ? QStringLiteral("\n") : QString()) + line + QString::number(i);
    out.push_back(std::move(n));
  }
  return out;
}

}  // namespace kwillo::bench
