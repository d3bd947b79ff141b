#pragma once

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

}  // namespace kwillo
