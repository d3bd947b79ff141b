/*
 * Converts UTF-16 text to UTF-8 by hand, straight into the end of an existing byte array. The
 * array is first grown to a worst-case size, filled through a raw pointer and then cut back to
 * what was written, so no intermediate array is made and line breaks are replaced in the same
 * pass.
 */
#include "exchange/byte_sink.h"

namespace kwillo {

void append_utf8(QByteArray& out, QStringView text, QByteArrayView line_break) {
  const qsizetype n = text.size();
  const qsizetype at = out.size();
  // At most three bytes per unit (a pair of two takes four), plus the breaks.
  const qsizetype lf_extra = line_break.size() > 1 ? line_break.size() - 1 : 0;
  // The loop writes without bounds checks, so this bound must hold. With "\r\n" the extra is 1,
  // and 10 units reserve 40 bytes.
  out.resize(at + n * (3 + lf_extra));
  auto* d = reinterpret_cast<unsigned char*>(out.data() + at);
  const char16_t* s = reinterpret_cast<const char16_t*>(text.data());
  const bool plain_lf = line_break.size() == 1 && line_break[0] == '\n';
  for (qsizetype i = 0; i < n; ++i) {
    const char32_t u = s[i];
    if (u < 0x80) {
      if (u == u'\n' && !plain_lf) {
        for (char c : line_break) *d++ = static_cast<unsigned char>(c);
      } else {
        *d++ = static_cast<unsigned char>(u);
      }
    } else if (u < 0x800) {
      *d++ = static_cast<unsigned char>(0xC0 | u >> 6);
      *d++ = static_cast<unsigned char>(0x80 | (u & 0x3F));
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      if (u < 0xDC00 && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
        // Joins the pair into one code point: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600,
        // written as F0 9F 98 80.
        const char32_t cp = 0x10000 + ((u - 0xD800) << 10) + (s[i + 1] - 0xDC00);
        *d++ = static_cast<unsigned char>(0xF0 | cp >> 18);
        *d++ = static_cast<unsigned char>(0x80 | (cp >> 12 & 0x3F));
        *d++ = static_cast<unsigned char>(0x80 | (cp >> 6 & 0x3F));
        *d++ = static_cast<unsigned char>(0x80 | (cp & 0x3F));
        // The low half has been consumed here; without this step it would come round again as a
        // lone surrogate and add a "?".
        ++i;
      } else {
        *d++ = '?';
      }
    } else {
      *d++ = static_cast<unsigned char>(0xE0 | u >> 12);
      *d++ = static_cast<unsigned char>(0x80 | (u >> 6 & 0x3F));
      *d++ = static_cast<unsigned char>(0x80 | (u & 0x3F));
    }
  }
  out.resize(reinterpret_cast<char*>(d) - out.data());
}

}  // namespace kwillo
