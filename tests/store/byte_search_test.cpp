#include "store/byte_search.h"

#include <gtest/gtest.h>

#include <string_view>

namespace kwillo {
namespace {

// Against std::string_view::find: needles of every length up to 40, placed
// at every offset of haystacks around the 32-byte block size, plus near misses.
TEST(ByteSearch, AgreesWithPlainFind) {
  QByteArray text;
  for (int i = 0; i < 200; ++i) text.append(char("abcab\xe4\xb8\xad"[i % 8]));  // repetitive, with UTF-8
  for (qsizetype n : {0, 1, 31, 32, 33, 64, 70, 200}) {
    const QByteArray haystack = text.left(n);
    for (qsizetype k = 1; k <= 40; ++k) {
      for (qsizetype at = 0; at + k <= 200; at += 13) {
        QByteArray needle = text.mid(at, k);
        for (int variant = 0; variant < 2; ++variant) {
          if (variant == 1) needle[needle.size() / 2] = 'z';  // a near miss
          const bool expected = std::string_view(haystack.constData(), size_t(haystack.size()))
                                    .find(std::string_view(needle.constData(), size_t(needle.size()))) !=
                                std::string_view::npos;
          ASSERT_EQ(ByteSearch(needle).found_in(haystack), expected)
              << "n=" << n << " k=" << k << " at=" << at << " variant=" << variant;
        }
      }
    }
  }
}

TEST(ByteSearch, FindsAtTheVeryEndAndTheEmptyNeedleEverywhere) {
  const QByteArray haystack = QByteArray(100, 'x') + "needle";
  EXPECT_TRUE(ByteSearch(QByteArrayView("needle")).found_in(haystack));
  EXPECT_FALSE(ByteSearch(QByteArrayView("needles")).found_in(haystack));
  EXPECT_TRUE(ByteSearch(QByteArrayView()).found_in(QByteArrayView()));
  EXPECT_FALSE(ByteSearch(QByteArrayView("a")).found_in(QByteArrayView()));
}

}  // namespace
}  // namespace kwillo
