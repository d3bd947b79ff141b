/*
 * Checks the text helpers: strip trims white space, Unicode kinds included, at both ends only, and
 * the code-point functions count and cut without splitting a surrogate pair.
 */
#include <gtest/gtest.h>

#include "app/text_util.h"

namespace kwillo {

TEST(Strip, RemovesUnicodeWhiteSpaceOnBothEnds) {
  const struct {
    QString in, out;
  } cases[] = {
      {QString(), QString()},
      {QStringLiteral("  a b  "), QStringLiteral("a b")},
      {QStringLiteral("\u3000笔记\u3000"), QStringLiteral("笔记")},
      {QStringLiteral("\t\n\v\f\r\x1c\x1f\u0085\u00a0\u1680\u2000\u200a\u2028\u2029\u202f\u205fx"), QStringLiteral("x")},
      {QStringLiteral("\u200bx"), QStringLiteral("\u200bx")},  // zero-width space is not white space
      {QStringLiteral(" \n "), QString()},
  };
  for (const auto& c : cases) EXPECT_EQ(strip(c.in), c.out) << c.in.toStdString();
}

TEST(CodePoints, CountAndCutBySurrogatePairs) {
  // The emoji takes two UTF-16 units, so five units make four code points, and the first two code
  // points are three units long.
  const QString text = QStringLiteral("a😀b中");
  EXPECT_EQ(text.size(), 5);
  EXPECT_EQ(code_point_count(text), 4);
  EXPECT_EQ(left_code_points(text, 2), QStringLiteral("a😀"));
  EXPECT_EQ(left_code_points(text, 1), QStringLiteral("a"));
  EXPECT_EQ(left_code_points(text, 10), text);
  EXPECT_EQ(left_code_points(text, 0), QString());
}

}  // namespace kwillo
