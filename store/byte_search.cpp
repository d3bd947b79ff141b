/*
 * Tests whether a fixed byte string occurs in a text. The constructor copies the needle and builds
 * a shift table once; found_in() then only reads them. Long enough texts go through an AVX2 scan
 * where the processor has it, which leaves its tail to the Horspool loop; all others take that
 * loop from the start.
 */
#include "store/byte_search.h"

#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define KWILLO_SEARCH_AVX2 1
#else
#define KWILLO_SEARCH_AVX2 0
#endif

namespace kwillo {
namespace {

// Compares at the window's last byte and shifts by that byte's table entry. Needs k >= 1, which
// found_in() ensures.
bool horspool(const unsigned char* s, qsizetype n, const unsigned char* w, qsizetype k, const int* skip) {
  if (k > n) return false;
  const unsigned char last = w[k - 1];
  for (qsizetype i = 0; i + k <= n;) {
    const unsigned char c = s[i + k - 1];
    if (c == last && std::memcmp(s + i, w, size_t(k - 1)) == 0) return true;
    i += skip[c];
  }
  return false;
}

#if KWILLO_SEARCH_AVX2
bool has_avx2() {
  static const bool yes = __builtin_cpu_supports("avx2");
  return yes;
}

// Compares the needle's first and last byte at 32 positions at once and
// checks the rest only where both agree, which in text is rare.
__attribute__((target("avx2"))) bool search_avx2(const unsigned char* s, qsizetype n, const unsigned char* w,
                                                 qsizetype k, const int* skip) {
  const __m256i first = _mm256_set1_epi8(char(w[0]));
  const __m256i last = _mm256_set1_epi8(char(w[k - 1]));
  qsizetype i = 0;
  // The bound keeps the second load inside the text: with n = 40 and k = 4 one block runs, reading
  // up to byte 34, and Horspool takes over at 32.
  for (; i + k - 1 + 32 <= n; i += 32) {
    const __m256i at_first = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
    const __m256i at_last = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i + k - 1));
    auto mask = unsigned(_mm256_movemask_epi8(
        _mm256_and_si256(_mm256_cmpeq_epi8(first, at_first), _mm256_cmpeq_epi8(last, at_last))));
    while (mask) {
      const int bit = __builtin_ctz(mask);
      // The first and last byte already match, so only the middle is compared; needles of one or
      // two bytes have none.
      if (std::memcmp(s + i + bit + 1, w + 1, size_t(k > 2 ? k - 2 : 0)) == 0) return true;
      mask &= mask - 1;
    }
  }
  return horspool(s + i, n - i, w, k, skip);
}
#endif

}  // namespace

ByteSearch::ByteSearch(QByteArrayView needle) : needle_(needle.toByteArray()) {
  const qsizetype k = needle_.size();
  for (int& s : skip_) s = int(k > 0 ? k : 1);
  // The last byte is left out, or its shift would be 0 and the search would stall. Later positions
  // overwrite earlier ones: "noon" gives o 1, n 3 and all other bytes 4.
  for (qsizetype j = 0; j + 1 < k; ++j) skip_[static_cast<unsigned char>(needle_[j])] = int(k - 1 - j);
}

bool ByteSearch::found_in(QByteArrayView haystack) const {
  const qsizetype k = needle_.size();
  if (k == 0) return true;
  const auto* s = reinterpret_cast<const unsigned char*>(haystack.data());
  const auto* w = reinterpret_cast<const unsigned char*>(needle_.constData());
#if KWILLO_SEARCH_AVX2
  if (haystack.size() >= k - 1 + 32 && has_avx2()) return search_avx2(s, haystack.size(), w, k, skip_);
#endif
  return horspool(s, haystack.size(), w, k, skip_);
}

}  // namespace kwillo
