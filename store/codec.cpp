#include "store/codec.h"

#include <openssl/evp.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define KWILLO_AVX2 1
#else
#define KWILLO_AVX2 0
#endif

#include "build_config.h"

namespace kwillo {
namespace {

void sha256_raw(const void* data, size_t size, unsigned char out[32]) {
  unsigned int len = 0;
  if (EVP_Digest(data, size, out, &len, EVP_sha256(), nullptr) != 1 || len != 32)
    throw std::runtime_error("SHA-256 failed");
}

QByteArray to_hex_lower(const unsigned char* bytes, size_t n) {
  return QByteArray(reinterpret_cast<const char*>(bytes), qsizetype(n)).toHex();
}

// The keystream's blocks: SHA-256 of the key followed by the block's 4-byte
// big-endian counter. The key's part of the hash is done once.
class KeystreamBlocks {
 public:
  explicit KeystreamBlocks(QByteArrayView key) : base_(EVP_MD_CTX_new()), ctx_(EVP_MD_CTX_new()) {
    if (!base_ || !ctx_ || EVP_DigestInit_ex(base_, EVP_sha256(), nullptr) != 1 ||
        EVP_DigestUpdate(base_, key.data(), size_t(key.size())) != 1) {
      release();
      throw std::runtime_error("SHA-256 failed");
    }
  }
  ~KeystreamBlocks() { release(); }
  KeystreamBlocks(const KeystreamBlocks&) = delete;
  KeystreamBlocks& operator=(const KeystreamBlocks&) = delete;

  void block(quint32 n, unsigned char (&digest)[32]) {
    const unsigned char counter[4] = {static_cast<unsigned char>(n >> 24), static_cast<unsigned char>(n >> 16),
                                      static_cast<unsigned char>(n >> 8), static_cast<unsigned char>(n)};
    unsigned int len = 0;
    EVP_MD_CTX_copy_ex(ctx_, base_);
    EVP_DigestUpdate(ctx_, counter, 4);
    EVP_DigestFinal_ex(ctx_, digest, &len);
  }

 private:
  void release() {
    EVP_MD_CTX_free(ctx_);
    EVP_MD_CTX_free(base_);
  }
  EVP_MD_CTX* base_;
  EVP_MD_CTX* ctx_;
};

// Appends keystream blocks to out until it holds length bytes.
void append_keystream(QByteArrayView key, QByteArray& out, qsizetype length) {
  if (out.size() >= length) return;
  const qsizetype start = out.size();
  out.resize(length);
  KeystreamBlocks blocks(key);
  // Existing streams always end on a block boundary, except the final cut.
  quint32 block = quint32(start / 32);
  qsizetype pos = qsizetype(block) * 32;
  unsigned char digest[32];
  while (pos < length) {
    blocks.block(block, digest);
    const qsizetype take = std::min<qsizetype>(32, length - pos);
    if (pos + take > start) {
      const qsizetype skip = std::max<qsizetype>(0, start - pos);
      std::memcpy(out.data() + pos + skip, digest + skip, size_t(take - skip));
    }
    pos += 32;
    ++block;
  }
}

// Keystream of CONTENT_KEY, shared by every body. Readers take a snapshot;
// a reader that needs more builds a longer copy and publishes it.
class ContentStream {
 public:
  std::shared_ptr<const QByteArray> at_least(qsizetype length) {
    std::shared_ptr<const QByteArray> snap = std::atomic_load(&stream_);
    if (snap && snap->size() >= length) return snap;
    std::lock_guard lock(grow_);
    snap = std::atomic_load(&stream_);
    if (snap && snap->size() >= length) return snap;
    auto next = std::make_shared<QByteArray>(snap ? *snap : QByteArray());
    qsizetype target = std::max<qsizetype>({length, 4096, snap ? snap->size() * 2 : 0});
    target = (target + 31) / 32 * 32;
    append_keystream(CONTENT_KEY(), *next, target);
    std::shared_ptr<const QByteArray> published = std::move(next);
    std::atomic_store(&stream_, published);
    return published;
  }

 private:
  std::mutex grow_;
  std::shared_ptr<const QByteArray> stream_;
};

ContentStream& content_stream() {
  static ContentStream s;
  return s;
}

// Decoder table: 0-63 alphabet, kSkip other ASCII, kPad '=', kBad non-ASCII.
constexpr signed char kSkip = -1, kPad = -2, kBad = -3;
constexpr std::array<signed char, 256> make_table() {
  std::array<signed char, 256> t{};
  for (int i = 0; i < 256; ++i) t[i] = i < 128 ? kSkip : kBad;
  const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(alphabet[i])] = static_cast<signed char>(i);
  t['='] = kPad;
  return t;
}
constexpr std::array<signed char, 256> kTable = make_table();

// Pre-shifted tables for whole groups: four alphabet characters decode to the
// OR of four lookups, and kGroupBad flags any other byte in the group.
constexpr quint32 kGroupBad = 0x01000000;
constexpr std::array<quint32, 256> make_shifted(int shift) {
  std::array<quint32, 256> t{};
  for (int i = 0; i < 256; ++i) t[i] = kTable[i] >= 0 ? quint32(kTable[i]) << shift : kGroupBad;
  return t;
}
constexpr std::array<quint32, 256> kG0 = make_shifted(18), kG1 = make_shifted(12), kG2 = make_shifted(6),
                                   kG3 = make_shifted(0);

inline quint32 decode_group(const unsigned char* p) { return kG0[p[0]] | kG1[p[1]] | kG2[p[2]] | kG3[p[3]]; }

// Writes the group's three bytes with one four-byte store; the caller leaves
// room for the spare byte.
inline void store_group(unsigned char* o, quint32 v) {
  const unsigned char bytes[4] = {static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 8),
                                  static_cast<unsigned char>(v), 0};
  std::memcpy(o, bytes, 4);
}

#if KWILLO_AVX2
// Decodes 32 alphabet characters at a time into 24 bytes and stops at the first
// block holding anything else. Classifies each byte by its two nibbles, maps
// it to its 6-bit value with one addition, then packs four values into three
// bytes. Returns the characters consumed; *written gets the bytes written.
__attribute__((target("avx2"))) qsizetype decode_blocks_avx2(const unsigned char* p, qsizetype n,
                                                             unsigned char* o, qsizetype* written) {
  // A byte is outside the alphabet when the bits for its low and its high
  // nibble share a bit.
  const __m256i lut_lo = _mm256_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13,
                                          0x1A, 0x1B, 0x1B, 0x1B, 0x1A, 0x15, 0x11, 0x11, 0x11, 0x11, 0x11,
                                          0x11, 0x11, 0x11, 0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A);
  const __m256i lut_hi = _mm256_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10,
                                          0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x01, 0x02, 0x04, 0x08,
                                          0x04, 0x08, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10);
  // Offset from the character to its value, by high nibble ('/' at index 1).
  const __m256i lut_roll = _mm256_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0, 0, 16,
                                            19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  const __m256i slash = _mm256_set1_epi8(0x2F);
  const __m256i pack_pairs = _mm256_set1_epi32(0x01400140);
  const __m256i pack_quads = _mm256_set1_epi32(0x00011000);
  const __m256i order = _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1, 2, 1, 0, 6,
                                         5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
  const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7);
  qsizetype i = 0, w = 0;
  for (; i + 32 <= n; i += 32, w += 24) {
    __m256i str = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
    const __m256i hi_nibbles = _mm256_and_si256(_mm256_srli_epi32(str, 4), nibble);
    const __m256i lo_nibbles = _mm256_and_si256(str, nibble);
    const __m256i hi = _mm256_shuffle_epi8(lut_hi, hi_nibbles);
    const __m256i lo = _mm256_shuffle_epi8(lut_lo, lo_nibbles);
    if (!_mm256_testz_si256(lo, hi)) break;
    const __m256i roll =
        _mm256_shuffle_epi8(lut_roll, _mm256_add_epi8(_mm256_cmpeq_epi8(str, slash), hi_nibbles));
    str = _mm256_add_epi8(str, roll);
    const __m256i merged = _mm256_madd_epi16(_mm256_maddubs_epi16(str, pack_pairs), pack_quads);
    const __m256i out = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(merged, order), lanes);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + w), _mm256_castsi256_si128(out));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(o + w + 16), _mm256_extracti128_si256(out, 1));
  }
  *written = w;
  return i;
}

bool has_avx2() {
  static const bool yes = __builtin_cpu_supports("avx2");
  return yes;
}

// Strict UTF-8 check, 32 bytes at a time (the Keiser-Lemire lookup method).
// Every error shows in the first two bytes of a sequence, so three nibble
// lookups classify each byte against the one before it; a separate test
// checks that the bytes after a three- or four-byte lead are continuations.
struct Utf8Avx2 {
  static constexpr uint8_t TOO_SHORT = 1 << 0;   // lead or ASCII, then continuation missing
  static constexpr uint8_t TOO_LONG = 1 << 1;    // ASCII, then a continuation
  static constexpr uint8_t OVERLONG_3 = 1 << 2;  // E0 80..9F
  static constexpr uint8_t TOO_LARGE = 1 << 3;   // above U+10FFFF
  static constexpr uint8_t SURROGATE = 1 << 4;   // ED A0..BF
  static constexpr uint8_t OVERLONG_2 = 1 << 5;  // C0, C1
  static constexpr uint8_t TOO_LARGE_1000 = 1 << 6;
  static constexpr uint8_t OVERLONG_4 = 1 << 6;  // F0 80..8F
  static constexpr uint8_t TWO_CONTS = 1 << 7;   // continuation after continuation
  static constexpr uint8_t CARRY = TOO_SHORT | TOO_LONG | TWO_CONTS;

  __attribute__((target("avx2"))) static __m256i table(uint8_t t0, uint8_t t1, uint8_t t2, uint8_t t3,
                                                       uint8_t t4, uint8_t t5, uint8_t t6, uint8_t t7,
                                                       uint8_t t8, uint8_t t9, uint8_t t10, uint8_t t11,
                                                       uint8_t t12, uint8_t t13, uint8_t t14, uint8_t t15) {
    return _mm256_setr_epi8(char(t0), char(t1), char(t2), char(t3), char(t4), char(t5), char(t6), char(t7),
                            char(t8), char(t9), char(t10), char(t11), char(t12), char(t13), char(t14),
                            char(t15), char(t0), char(t1), char(t2), char(t3), char(t4), char(t5), char(t6),
                            char(t7), char(t8), char(t9), char(t10), char(t11), char(t12), char(t13),
                            char(t14), char(t15));
  }

  // The bytes of (prev, input) shifted so that byte i holds input[i - N].
  template <int N>
  __attribute__((target("avx2"))) static __m256i before(__m256i input, __m256i prev) {
    return _mm256_alignr_epi8(input, _mm256_permute2x128_si256(prev, input, 0x21), 16 - N);
  }

  __attribute__((target("avx2"))) static __m256i high_nibbles(__m256i v) {
    return _mm256_and_si256(_mm256_srli_epi16(v, 4), _mm256_set1_epi8(0x0F));
  }

  __attribute__((target("avx2"))) static __m256i check(__m256i input, __m256i prev) {
    const __m256i prev1 = before<1>(input, prev);
    const __m256i byte_1_high = _mm256_shuffle_epi8(
        table(TOO_LONG, TOO_LONG, TOO_LONG, TOO_LONG, TOO_LONG, TOO_LONG, TOO_LONG, TOO_LONG, TWO_CONTS,
              TWO_CONTS, TWO_CONTS, TWO_CONTS, TOO_SHORT | OVERLONG_2, TOO_SHORT,
              TOO_SHORT | OVERLONG_3 | SURROGATE, TOO_SHORT | TOO_LARGE | TOO_LARGE_1000 | OVERLONG_4),
        high_nibbles(prev1));
    const uint8_t big = CARRY | TOO_LARGE | TOO_LARGE_1000;
    const __m256i byte_1_low = _mm256_shuffle_epi8(
        table(CARRY | OVERLONG_3 | OVERLONG_2 | OVERLONG_4, CARRY | OVERLONG_2, CARRY, CARRY,
              CARRY | TOO_LARGE, big, big, big, big, big, big, big, big, big | SURROGATE, big, big),
        _mm256_and_si256(prev1, _mm256_set1_epi8(0x0F)));
    const uint8_t cont = TOO_LONG | OVERLONG_2 | TWO_CONTS;
    const __m256i byte_2_high =
        _mm256_shuffle_epi8(table(TOO_SHORT, TOO_SHORT, TOO_SHORT, TOO_SHORT, TOO_SHORT, TOO_SHORT, TOO_SHORT,
                                  TOO_SHORT, cont | OVERLONG_3 | TOO_LARGE_1000 | OVERLONG_4,
                                  cont | OVERLONG_3 | TOO_LARGE, cont | SURROGATE | TOO_LARGE,
                                  cont | SURROGATE | TOO_LARGE, TOO_SHORT, TOO_SHORT, TOO_SHORT, TOO_SHORT),
                            high_nibbles(input));
    const __m256i special = _mm256_and_si256(_mm256_and_si256(byte_1_high, byte_1_low), byte_2_high);
    // Bytes two after a three-byte lead, or two or three after a four-byte
    // lead, must be continuations: exactly where TWO_CONTS may appear.
    const __m256i third = _mm256_subs_epu8(before<2>(input, prev), _mm256_set1_epi8(char(0xE0 - 0x80)));
    const __m256i fourth = _mm256_subs_epu8(before<3>(input, prev), _mm256_set1_epi8(char(0xF0 - 0x80)));
    const __m256i must = _mm256_and_si256(_mm256_or_si256(third, fourth), _mm256_set1_epi8(char(0x80)));
    return _mm256_xor_si256(must, special);
  }

  __attribute__((target("avx2"))) static bool valid(const unsigned char* p, qsizetype n) {
    __m256i error = _mm256_setzero_si256();
    __m256i prev = _mm256_setzero_si256();
    qsizetype i = 0;
    for (; i + 32 <= n; i += 32) {
      const __m256i input = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
      error = _mm256_or_si256(error, check(input, prev));
      prev = input;
    }
    // The rest, padded with ASCII NULs (at least one, as the tail is shorter
    // than a block): a sequence cut off at the end meets one where a
    // continuation should be, which the checks catch.
    alignas(32) unsigned char tail[32] = {};
    std::memcpy(tail, p + i, size_t(n - i));
    __m256i input = _mm256_load_si256(reinterpret_cast<const __m256i*>(tail));
    error = _mm256_or_si256(error, check(input, prev));
    return _mm256_testz_si256(error, error);
  }
};
#endif

// Decodes into o, which has room for n / 4 * 3 + 3 bytes; -1 when it fails.
qsizetype decode_lenient(const unsigned char* p, qsizetype n, unsigned char* o) {
  qsizetype w = 0;
  int quad = 0;  // alphabet characters in the current group
  int pads = 0;  // "=" counted towards the current group
  unsigned left = 0;
  qsizetype i = 0;
  while (i < n) {
    // Fast path: whole groups of four alphabet characters.
    if (quad == 0) {
#if KWILLO_AVX2
      if (n - i >= 32 && has_avx2()) {
        qsizetype written = 0;
        i += decode_blocks_avx2(p + i, n - i, o + w, &written);
        w += written;
      }
#endif
      while (i + 8 <= n) {
        const quint32 x = decode_group(p + i), y = decode_group(p + i + 4);
        if ((x | y) & kGroupBad) break;
        store_group(o + w, x);
        store_group(o + w + 3, y);
        w += 6;
        i += 8;
      }
      while (i + 4 <= n) {
        const quint32 x = decode_group(p + i);
        if (x & kGroupBad) break;
        store_group(o + w, x);
        w += 3;
        i += 4;
      }
      if (i >= n) break;
    }
    const int v = kTable[p[i++]];
    if (v == kBad) return -1;
    if (v == kSkip) continue;
    if (v == kPad) {
      if (quad >= 2 && quad + ++pads >= 4) {
        quad = 0;
        // The data ends here, but the whole text must still be ASCII.
        for (qsizetype k = i; k < n; ++k)
          if (p[k] >= 0x80) return -1;
        break;
      }
      continue;
    }
    pads = 0;
    switch (quad) {
      case 0:
        left = unsigned(v);
        quad = 1;
        break;
      case 1:
        o[w++] = static_cast<unsigned char>(left << 2 | unsigned(v) >> 4);
        left = unsigned(v) & 0x0F;
        quad = 2;
        break;
      case 2:
        o[w++] = static_cast<unsigned char>(left << 4 | unsigned(v) >> 2);
        left = unsigned(v) & 0x03;
        quad = 3;
        break;
      default:
        o[w++] = static_cast<unsigned char>(left << 6 | unsigned(v));
        quad = 0;
        break;
    }
  }
  if (quad != 0) return -1;
  return w;
}

}  // namespace

void xor_keystream_from(QByteArrayView key, quint32 first_block, char* data, qsizetype length) {
  if (length <= 0) return;
  KeystreamBlocks blocks(key);
  quint32 block = first_block;
  unsigned char digest[32];
  for (qsizetype pos = 0; pos < length; pos += 32, ++block) {
    blocks.block(block, digest);
    const qsizetype take = std::min<qsizetype>(32, length - pos);
    for (qsizetype k = 0; k < take; ++k) data[pos + k] ^= char(digest[k]);
  }
}

QByteArray _keystream(QByteArrayView key, qsizetype length) {
  QByteArray out;
  if (length > 0) append_keystream(key, out, length);
  return out;
}

const QByteArray& CONTENT_KEY() {
  static const QByteArray key = [] {
    unsigned char digest[32];
    sha256_raw(build_config::CONTENT_KEY_SEED, std::strlen(build_config::CONTENT_KEY_SEED), digest);
    return to_hex_lower(digest, 32);
  }();
  return key;
}

void xor_content_keystream(char* data, qsizetype length) {
  if (length <= 0) return;
  // Published streams never change, so each thread keeps the last one it saw
  // and skips the shared pointer's atomics while that one is long enough.
  thread_local std::shared_ptr<const QByteArray> stream;
  if (!stream || stream->size() < length) stream = content_stream().at_least(length);
  const char* ks = stream->constData();
  qsizetype i = 0;
  for (; i + 8 <= length; i += 8) {
    quint64 a, b;
    std::memcpy(&a, data + i, 8);
    std::memcpy(&b, ks + i, 8);
    a ^= b;
    std::memcpy(data + i, &a, 8);
  }
  for (; i < length; ++i) data[i] ^= ks[i];
}

void reserve_content_keystream(qsizetype length) {
  if (length > 0) content_stream().at_least(length);
}

QByteArray base64_encode(QByteArrayView bytes) {
  return QByteArray::fromRawData(bytes.data(), bytes.size()).toBase64();
}

qsizetype base64_encode_to(QByteArrayView bytes, char* out) {
  static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  // Two characters per lookup: every 12-bit value as its pair.
  static const std::array<quint16, 4096> pairs = [] {
    std::array<quint16, 4096> t{};
    for (int v = 0; v < 4096; ++v) {
      const char two[2] = {alphabet[v >> 6], alphabet[v & 63]};
      std::memcpy(&t[size_t(v)], two, 2);
    }
    return t;
  }();
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const qsizetype n = bytes.size();
  char* o = out;
  qsizetype i = 0;
  for (; i + 3 <= n; i += 3) {
    const quint32 v = quint32(p[i]) << 16 | quint32(p[i + 1]) << 8 | p[i + 2];
    std::memcpy(o, &pairs[v >> 12], 2);
    std::memcpy(o + 2, &pairs[v & 0xFFF], 2);
    o += 4;
  }
  if (n - i == 1) {
    const quint32 v = quint32(p[i]) << 16;
    *o++ = alphabet[v >> 18];
    *o++ = alphabet[v >> 12 & 63];
    *o++ = '=';
    *o++ = '=';
  } else if (n - i == 2) {
    const quint32 v = quint32(p[i]) << 16 | quint32(p[i + 1]) << 8;
    *o++ = alphabet[v >> 18];
    *o++ = alphabet[v >> 12 & 63];
    *o++ = alphabet[v >> 6 & 63];
    *o++ = '=';
  }
  return o - out;
}

std::optional<QByteArray> base64_decode_lenient(QByteArrayView ascii) {
  QByteArray out(ascii.size() / 4 * 3 + 3, Qt::Uninitialized);
  const qsizetype w = decode_lenient(reinterpret_cast<const unsigned char*>(ascii.data()), ascii.size(),
                                     reinterpret_cast<unsigned char*>(out.data()));
  if (w < 0) return std::nullopt;
  out.truncate(w);
  return out;
}

std::optional<QByteArray> base64_decode_lenient(const QString& text) {
  // Non-ASCII characters become bytes >= 0x80, which the decoder refuses.
  return base64_decode_lenient(QByteArrayView(text.toUtf8()));
}

bool is_valid_utf8(QByteArrayView bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const qsizetype n = bytes.size();
#if KWILLO_AVX2
  if (n >= 32 && has_avx2()) return Utf8Avx2::valid(p, n);
#endif
  // Well-formed sequences as the Unicode standard tables them; the three-byte
  // form (most CJK text) is tested first.
  auto cont = [p](qsizetype k) { return (p[k] & 0xC0) == 0x80; };
  qsizetype i = 0;
  while (i < n) {
    // ASCII fast path, eight bytes at a time.
    while (i + 8 <= n) {
      quint64 chunk;
      std::memcpy(&chunk, p + i, 8);
      if (chunk & 0x8080808080808080ULL) break;
      i += 8;
    }
    if (i >= n) break;
    const unsigned c = p[i];
    if (c < 0x80) {
      ++i;
    } else if (c >= 0xE0 && c <= 0xEF) {
      if (i + 2 >= n || !cont(i + 1) || !cont(i + 2)) return false;
      const unsigned c1 = p[i + 1];
      if ((c == 0xE0 && c1 < 0xA0) || (c == 0xED && c1 >= 0xA0)) return false;  // overlong, surrogate
      i += 3;
    } else if (c >= 0xC2 && c <= 0xDF) {
      if (i + 1 >= n || !cont(i + 1)) return false;
      i += 2;
    } else if (c >= 0xF0 && c <= 0xF4) {
      if (i + 3 >= n || !cont(i + 1) || !cont(i + 2) || !cont(i + 3)) return false;
      const unsigned c1 = p[i + 1];
      if ((c == 0xF0 && c1 < 0x90) || (c == 0xF4 && c1 >= 0x90)) return false;  // overlong, above U+10FFFF
      i += 4;
    } else {
      return false;
    }
  }
  return true;
}

qsizetype convert_valid_utf8(QByteArrayView utf8, char16_t* const begin) {
  const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
  const qsizetype n = utf8.size();
  char16_t* d = begin;
  qsizetype i = 0;
  // Mixed Chinese and Latin text switches between one- and three-byte forms
  // every few characters, so the main loop picks the form without branching.
  while (i + 4 <= n) {
    const unsigned c = p[i];
    if (c >= 0xF0) {  // rare: a surrogate pair
      const char32_t cp =
          (c & 0x07) << 18 | (p[i + 1] & 0x3Fu) << 12 | (p[i + 2] & 0x3Fu) << 6 | (p[i + 3] & 0x3Fu);
      *d++ = char16_t(0xD800 + ((cp - 0x10000) >> 10));
      *d++ = char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF));
      i += 4;
      continue;
    }
    const unsigned b1 = p[i + 1] & 0x3Fu, b2 = p[i + 2] & 0x3Fu;
    const unsigned two = (c & 0x1F) << 6 | b1;
    const unsigned three = (c & 0x0F) << 12 | b1 << 6 | b2;
    const bool ascii = c < 0x80, short_form = c < 0xE0;
    *d++ = char16_t(ascii ? c : short_form ? two : three);
    i += ascii ? 1 : short_form ? 2 : 3;
  }
  while (i < n) {
    const unsigned c = p[i];
    const qsizetype len = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
    if (i + len > n) {  // never reads past the end, whatever the input
      *d++ = u'\uFFFD';
      break;
    }
    if (len == 1) {
      *d++ = char16_t(c);
    } else if (len == 2) {
      *d++ = char16_t((c & 0x1F) << 6 | (p[i + 1] & 0x3Fu));
    } else if (len == 3) {
      *d++ = char16_t((c & 0x0F) << 12 | (p[i + 1] & 0x3Fu) << 6 | (p[i + 2] & 0x3Fu));
    } else {
      const char32_t cp =
          (c & 0x07) << 18 | (p[i + 1] & 0x3Fu) << 12 | (p[i + 2] & 0x3Fu) << 6 | (p[i + 3] & 0x3Fu);
      *d++ = char16_t(0xD800 + ((cp - 0x10000) >> 10));
      *d++ = char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF));
    }
    i += len;
  }
  return d - begin;
}

QString from_valid_utf8(QByteArrayView utf8) {
  QString out(utf8.size(), Qt::Uninitialized);  // never more UTF-16 units than bytes
  out.truncate(convert_valid_utf8(utf8, reinterpret_cast<char16_t*>(out.data())));
  return out;
}

QByteArray encrypt_content_utf8(QByteArrayView utf8) {
  if (utf8.isEmpty()) return {};
  QByteArray mixed(utf8.data(), utf8.size());
  xor_content_keystream(mixed.data(), mixed.size());
  return CONTENT_PREFIX.toLatin1() + base64_encode(mixed);
}

QString encrypt_content(const QString& text) {
  if (text.isEmpty()) return text;
  return QString::fromLatin1(encrypt_content_utf8(text.toUtf8()));
}

bool decode_content_bytes(QByteArrayView stored, QByteArray& out) {
  if (!stored.startsWith(QByteArrayView("ENC:"))) return false;
  const QByteArrayView text = stored.sliced(4);
  out.resize(text.size() / 4 * 3 + 3);
  const qsizetype w = decode_lenient(reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                                     reinterpret_cast<unsigned char*>(out.data()));
  if (w < 0) return false;
  out.resize(w);
  xor_content_keystream(out.data(), w);
  return true;
}

qsizetype decode_content_to(QByteArrayView stored, char* out) {
  if (!stored.startsWith(QByteArrayView("ENC:"))) return -1;
  const QByteArrayView text = stored.sliced(4);
  const qsizetype w = decode_lenient(reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                                     reinterpret_cast<unsigned char*>(out));
  if (w < 0) return -1;
  xor_content_keystream(out, w);
  return w;
}

bool decrypt_content_into(QByteArrayView stored, QByteArray& out) {
  return decode_content_bytes(stored, out) && is_valid_utf8(out);
}

QByteArray decrypt_content_utf8(QByteArrayView stored) {
  QByteArray body;
  if (!decrypt_content_into(stored, body)) return stored.toByteArray();
  return body;
}

QString decrypt_content(const QString& stored) {
  if (!stored.startsWith(CONTENT_PREFIX)) return stored;
  QByteArray body;
  if (!decrypt_content_into(stored.toUtf8(), body)) return stored;
  return from_valid_utf8(body);
}

QString sha256(const QString& text) {
  const QByteArray utf8 = text.toUtf8();
  unsigned char digest[32];
  sha256_raw(utf8.constData(), size_t(utf8.size()), digest);
  return QString::fromLatin1(to_hex_lower(digest, 32));
}

}  // namespace kwillo
