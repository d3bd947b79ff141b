#include "store/codec.h"

#include <array>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>

#include <openssl/evp.h>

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

// Appends keystream blocks first_block, first_block + 1, ... to out until it
// holds length bytes.
void append_keystream(QByteArrayView key, QByteArray& out, qsizetype length) {
  if (out.size() >= length) return;
  const qsizetype start = out.size();
  out.resize(length);
  EVP_MD_CTX* base = EVP_MD_CTX_new();
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  if (!base || !ctx || EVP_DigestInit_ex(base, EVP_sha256(), nullptr) != 1 ||
      EVP_DigestUpdate(base, key.data(), size_t(key.size())) != 1) {
    EVP_MD_CTX_free(base);
    EVP_MD_CTX_free(ctx);
    throw std::runtime_error("SHA-256 failed");
  }
  // Existing streams always end on a block boundary, except the final cut.
  quint32 block = quint32(start / 32);
  qsizetype pos = qsizetype(block) * 32;
  unsigned char digest[32];
  while (pos < length) {
    const unsigned char counter[4] = {static_cast<unsigned char>(block >> 24), static_cast<unsigned char>(block >> 16),
                                      static_cast<unsigned char>(block >> 8), static_cast<unsigned char>(block)};
    unsigned int len = 0;
    EVP_MD_CTX_copy_ex(ctx, base);
    EVP_DigestUpdate(ctx, counter, 4);
    EVP_DigestFinal_ex(ctx, digest, &len);
    const qsizetype take = std::min<qsizetype>(32, length - pos);
    if (pos + take > start) {
      const qsizetype skip = std::max<qsizetype>(0, start - pos);
      std::memcpy(out.data() + pos + skip, digest + skip, size_t(take - skip));
    }
    pos += 32;
    ++block;
  }
  EVP_MD_CTX_free(ctx);
  EVP_MD_CTX_free(base);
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

}  // namespace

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
  const auto stream = content_stream().at_least(length);
  const char* ks = stream->constData();
  for (qsizetype i = 0; i < length; ++i) data[i] ^= ks[i];
}

QByteArray base64_encode(QByteArrayView bytes) {
  return QByteArray::fromRawData(bytes.data(), bytes.size()).toBase64();
}

std::optional<QByteArray> base64_decode_lenient(QByteArrayView ascii) {
  const auto* p = reinterpret_cast<const unsigned char*>(ascii.data());
  const qsizetype n = ascii.size();
  QByteArray out;
  out.resize(n / 4 * 3 + 3);
  auto* o = reinterpret_cast<unsigned char*>(out.data());
  qsizetype w = 0;
  int quad = 0;   // alphabet characters in the current group
  int pads = 0;   // "=" counted towards the current group
  unsigned left = 0;
  qsizetype i = 0;
  while (i < n) {
    // Fast path: whole groups of four alphabet characters.
    if (quad == 0) {
      while (i + 4 <= n) {
        const int a = kTable[p[i]], b = kTable[p[i + 1]], c = kTable[p[i + 2]], d = kTable[p[i + 3]];
        if ((a | b | c | d) < 0) break;
        const unsigned v = unsigned(a) << 18 | unsigned(b) << 12 | unsigned(c) << 6 | unsigned(d);
        o[w] = static_cast<unsigned char>(v >> 16);
        o[w + 1] = static_cast<unsigned char>(v >> 8);
        o[w + 2] = static_cast<unsigned char>(v);
        w += 3;
        i += 4;
      }
      if (i >= n) break;
    }
    const int v = kTable[p[i++]];
    if (v == kBad) return std::nullopt;
    if (v == kSkip) continue;
    if (v == kPad) {
      if (quad >= 2 && quad + ++pads >= 4) {
        quad = 0;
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
  // Whatever follows a completed padding is ignored, even non-ASCII bytes.
  if (quad != 0) return std::nullopt;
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
      continue;
    }
    int extra;
    unsigned min;
    unsigned cp;
    if (c >= 0xC2 && c <= 0xDF) {
      extra = 1, min = 0x80, cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      extra = 2, min = 0x800, cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      extra = 3, min = 0x10000, cp = c & 0x07;
    } else {
      return false;
    }
    if (i + extra >= n) return false;
    for (int k = 1; k <= extra; ++k) {
      const unsigned cc = p[i + k];
      if ((cc & 0xC0) != 0x80) return false;
      cp = cp << 6 | (cc & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += 1 + extra;
  }
  return true;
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

QByteArray decrypt_content_utf8(QByteArrayView stored) {
  if (!stored.startsWith(QByteArrayView("ENC:"))) return stored.toByteArray();
  std::optional<QByteArray> bytes = base64_decode_lenient(stored.sliced(4));
  if (!bytes) return stored.toByteArray();
  xor_content_keystream(bytes->data(), bytes->size());
  if (!is_valid_utf8(*bytes)) return stored.toByteArray();
  return *std::move(bytes);
}

QString decrypt_content(const QString& stored) {
  if (!stored.startsWith(CONTENT_PREFIX)) return stored;
  return QString::fromUtf8(decrypt_content_utf8(stored.toUtf8()));
}

QString sha256(const QString& text) {
  const QByteArray utf8 = text.toUtf8();
  unsigned char digest[32];
  sha256_raw(utf8.constData(), size_t(utf8.size()), digest);
  return QString::fromLatin1(to_hex_lower(digest, 32));
}

}  // namespace kwillo
