#pragma once

#include <string>
#include <string_view>

#include <QByteArrayView>
#include <QString>

namespace kwillo {

// "White space" throughout the program: the Unicode white-space characters.
bool is_unicode_space(char32_t c);

// Removes leading and trailing Unicode white space.
QString strip(const QString& text);

// "Characters" are Unicode code points; QString::size() counts UTF-16 units.
qsizetype code_point_count(const QString& text);

// The first n code points of text (all of it when it is shorter).
QString left_code_points(const QString& text, qsizetype n);

// UTF-8 to text, keeping a leading byte-order mark as U+FEFF: QString::fromUtf8
// drops it, which would change what the user wrote. Invalid bytes become U+FFFD.
QString utf8_to_qstring(QByteArrayView utf8);
inline QString utf8_to_qstring(std::string_view utf8) {
  return utf8_to_qstring(QByteArrayView(utf8.data(), qsizetype(utf8.size())));
}
inline QString utf8_to_qstring(const std::string& utf8) { return utf8_to_qstring(std::string_view(utf8)); }

}  // namespace kwillo
