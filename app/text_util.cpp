/*
 * Classifies Unicode white space, trims, counts and cuts text by whole code points on top of Qt's
 * UTF-16 strings, and decodes UTF-8 without losing a leading byte-order mark.
 */
#include "app/text_util.h"

#include <QStringDecoder>

namespace kwillo {

bool is_unicode_space(char32_t c) {
  // Up to U+0020 the set is 0x09 to 0x0D and 0x1C to 0x20, so NUL, 0x08 and 0x1B are not white
  // space.
  if (c <= 0x20) return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20);
  switch (c) {
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

QString strip(const QString& text) {
  // Every white-space character is in the BMP, so UTF-16 units suffice.
  qsizetype begin = 0;
  qsizetype end = text.size();
  while (begin < end && is_unicode_space(text.at(begin).unicode())) ++begin;
  while (end > begin && is_unicode_space(text.at(end - 1).unicode())) --end;
  if (begin == 0 && end == text.size()) return text;
  return text.mid(begin, end - begin);
}

qsizetype code_point_count(const QString& text) {
  qsizetype count = 0;
  const qsizetype n = text.size();
  for (qsizetype i = 0; i < n; ++i) {
    // A surrogate pair moves i twice but counts once: "a" and an emoji outside the BMP are three
    // units and give 2. An unpaired surrogate counts as one.
    if (text.at(i).isHighSurrogate() && i + 1 < n && text.at(i + 1).isLowSurrogate()) ++i;
    ++count;
  }
  return count;
}

QString left_code_points(const QString& text, qsizetype n) {
  qsizetype i = 0;
  const qsizetype size = text.size();
  for (qsizetype taken = 0; i < size && taken < n; ++taken) {
    if (text.at(i).isHighSurrogate() && i + 1 < size && text.at(i + 1).isLowSurrogate()) ++i;
    ++i;
  }
  return i == size ? text : text.left(i);
}

QString utf8_to_qstring(QByteArrayView utf8) {
  if (!utf8.startsWith(QByteArrayView("\xEF\xBB\xBF"))) return QString::fromUtf8(utf8);
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
  return decoder(utf8);
}

}  // namespace kwillo
