/*
 * Exact substring search over UTF-16 units. found_in settles empty and over-long needles, then
 * picks the AVX2 search when the build, the processor and the text length allow it, else
 * plain_find. The AVX2 search leaves its last start positions to plain_find, so both routes give
 * the same answer.
 */
#include "store/text_search.h"

#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define KWILLO_TEXT_AVX2 1
#else
#define KWILLO_TEXT_AVX2 0
#endif

namespace kwillo {
namespace {

bool plain_find(const char16_t* s, qsizetype n, const char16_t* w, qsizetype k) {
  // Reached after the vector loop too, which can leave as few as k - 1 units.
  if (k > n) return false;
  const char16_t first = w[0];
  for (qsizetype i = 0; i + k <= n; ++i) {
    if (s[i] == first && std::memcmp(s + i + 1, w + 1, size_t(k - 1) * 2) == 0) return true;
  }
  return false;
}

#if KWILLO_TEXT_AVX2
bool has_avx2() {
  static const bool yes = __builtin_cpu_supports("avx2");
  return yes;
}

// Compares the needle's first and last unit at 16 positions at once and the
// rest only where both agree, which in text is rare.
__attribute__((target("avx2"))) bool search_avx2(const char16_t* s, qsizetype n, const char16_t* w,
                                                 qsizetype k) {
  const __m256i first = _mm256_set1_epi16(short(w[0]));
  const __m256i last = _mm256_set1_epi16(short(w[k - 1]));
  qsizetype i = 0;
  // The load at_last ends at unit i + k + 14, which must lie inside the text. With n = 20 and k =
  // 5 one block covers starts 0 to 15, all there are.
  for (; i + k - 1 + 16 <= n; i += 16) {
    const __m256i at_first = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
    const __m256i at_last = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i + k - 1));
    // Two mask bits per unit; keep the even ones.
    auto mask = unsigned(_mm256_movemask_epi8(_mm256_and_si256(_mm256_cmpeq_epi16(first, at_first),
                                                               _mm256_cmpeq_epi16(last, at_last)))) &
                0x55555555u;
    while (mask) {
      // Bit 6, for example, is unit 3.
      const int unit = __builtin_ctz(mask) / 2;
      // Up to two units are fully compared already; for k = 1 the length k - 2 would wrap to a
      // huge size.
      if (k <= 2 || std::memcmp(s + i + unit + 1, w + 1, size_t(k - 2) * 2) == 0) return true;
      mask &= mask - 1;
    }
  }
  return plain_find(s + i, n - i, w, k);
}
#endif

}  // namespace

bool TextSearch::found_in(QStringView haystack) const {
  const qsizetype k = needle_.size();
  if (k == 0) return true;
  const qsizetype n = haystack.size();
  if (k > n) return false;
  const auto* s = reinterpret_cast<const char16_t*>(haystack.data());
  const auto* w = reinterpret_cast<const char16_t*>(needle_.constData());
#if KWILLO_TEXT_AVX2
  if (n >= k - 1 + 16 && has_avx2()) return search_avx2(s, n, w, k);
#endif
  return plain_find(s, n, w, k);
}

}  // namespace kwillo
