#include "ui/note_format.h"

#include "app/constants.h"

namespace kwillo {

QString tag_color(const QString& tag) {
  // FNV-1a over the UTF-16 units: a tag keeps its colour from run to run.
  quint32 h = 2166136261u;
  for (const QChar c : tag) {
    h ^= c.unicode();
    h *= 16777619u;
  }
  return QString::fromLatin1(TAG_PALETTE[h % TAG_PALETTE.size()]);
}

}  // namespace kwillo
