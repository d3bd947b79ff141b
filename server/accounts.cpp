/*
 * Cleans user names and nicknames, hashes and checks passwords through libsodium, draws random
 * tokens and ids, and builds a captcha as an SVG drawing with its answer. HashGate holds the
 * shared state here, a count of free slots guarded by a mutex. Its callers take a slot, do their
 * work and give the slot back. init_crypto has to run before the other libsodium calls.
 */
#include "server/accounts.h"

#include <sodium.h>

#include <QList>
#include <QString>
#include <stdexcept>

#include "app/text_util.h"

namespace kwillo::sync {

void init_crypto() {
  // sodium_init returns 1 when the library is already set up, so only a negative result is a
  // failure.
  if (sodium_init() < 0) throw std::runtime_error("libsodium cannot start");
}

namespace {

bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

QString trimmed(const std::string& raw) {
  return strip(QString::fromUtf8(raw.data(), qsizetype(raw.size())));
}

}  // namespace

std::optional<std::string> normalise_username(const std::string& raw) {
  const QString name = trimmed(raw);
  const qsizetype n = code_point_count(name);
  if (n < 1 || n > 64) return std::nullopt;
  for (char32_t c : name.toUcs4()) {
    // fromUtf8 turns malformed bytes into U+FFFD, so refusing that character also refuses names
    // that were not valid UTF-8.
    if (is_control(c) || c == 0xFFFD) return std::nullopt;
  }
  return name.toStdString();
}

std::string normalise_nickname(const std::string& raw) {
  QString clean;
  for (char32_t c : trimmed(raw).toUcs4()) {
    if (!is_control(c)) clean += QString::fromUcs4(&c, 1);
  }
  // Removing a control character can leave a space at either end, hence the second strip before
  // the cut to 64.
  return left_code_points(strip(clean), 64).toStdString();
}

HashLimits interactive_limits() {
  return {crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE};
}

bool HashGate::acquire(std::chrono::milliseconds wait) {
  std::unique_lock lock(mutex_);
  // The predicate guards against spurious wake-ups, and the mutex is held again when wait_for
  // returns, so no other thread can take the slot before the decrement.
  if (!cv_.wait_for(lock, wait, [this] { return free_ > 0; })) return false;
  --free_;
  return true;
}

// Call it once for each acquire that returned true: nothing caps free_ at the initial number of
// slots.
void HashGate::release() {
  {
    std::lock_guard lock(mutex_);
    ++free_;
  }
  cv_.notify_one();
}

std::string hash_password(const std::string& password, const HashLimits& limits) {
  char out[crypto_pwhash_STRBYTES];
  // The resulting string carries its own salt and limits, which is why verify_password needs
  // neither.
  if (crypto_pwhash_str_alg(out, password.data(), password.size(), limits.opslimit, limits.memlimit,
                            crypto_pwhash_ALG_ARGON2ID13) != 0)
    return {};
  return out;
}

bool verify_password(const std::string& stored_hash, const std::string& password) {
  if (stored_hash.size() >= crypto_pwhash_STRBYTES) return false;
  return crypto_pwhash_str_verify(stored_hash.c_str(), password.data(), password.size()) == 0;
}

bool needs_rehash(const std::string& stored_hash, const HashLimits& limits) {
  // A hash of another scheme is due for renewal whatever its cost; a string too short to hold the
  // prefix lands here too.
  if (stored_hash.compare(0, 10, "$argon2id$") != 0) return true;
  return crypto_pwhash_str_needs_rehash(stored_hash.c_str(), limits.opslimit, limits.memlimit) != 0;
}

namespace {

std::string base64url(const unsigned char* bytes, std::size_t n) {
  // The encoded length counts the terminating NUL, which the resize below drops: 32 bytes need 44
  // places and give 43 characters.
  std::string out(sodium_base64_ENCODED_LEN(n, sodium_base64_VARIANT_URLSAFE_NO_PADDING), '\0');
  sodium_bin2base64(out.data(), out.size(), bytes, n, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  out.resize(std::char_traits<char>::length(out.c_str()));
  return out;
}

}  // namespace

std::string new_token() {
  unsigned char bytes[32];
  randombytes_buf(bytes, sizeof bytes);
  return base64url(bytes, sizeof bytes);
}

std::string random_id() {
  unsigned char bytes[18];
  randombytes_buf(bytes, sizeof bytes);
  return base64url(bytes, sizeof bytes);
}

std::string sha256_hex(const std::string& data) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(data.data()), data.size());
  char hex[crypto_hash_sha256_BYTES * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
  return hex;
}

bool equal_constant_time(const std::string& a, const std::string& b) {
  // The sizes must match first, because sodium_memcmp reads a.size() bytes from both strings.
  return a.size() == b.size() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

namespace {

// Seven-segment digits drawn as jittered strokes, on noise: enough to keep
// simple scripts from reading the answer out of the markup.
//   a: top, b: upper right, c: lower right, d: bottom, e: lower left,
//   f: upper left, g: middle.
constexpr const char* SEGMENTS[10] = {"abcdef", "bc",     "abged", "abgcd",   "fgbc",
                                      "afgcd",  "afgedc", "abc",   "abcdefg", "abcdfg"};

// The draw is 0 to 2000, so the result runs from -range to +range: 0 gives -range, 1000 gives 0.
double jitter(double range) { return (double(randombytes_uniform(2001)) / 1000.0 - 1.0) * range; }

std::string num(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", v);
  return buf;
}

}  // namespace

Captcha make_captcha() {
  Captcha c;
  const int width = 160, height = 60;
  std::string svg =
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"160\" height=\"60\" viewBox=\"0 0 160 60\">"
      "<rect width=\"160\" height=\"60\" fill=\"#F1F5F9\"/>";
  for (int i = 0; i < 6; ++i) {
    svg += "<line x1=\"" + num(jitter(10) + 5) + "\" y1=\"" + num(randombytes_uniform(height)) + "\" x2=\"" +
           num(width - 5 + jitter(10)) + "\" y2=\"" + num(randombytes_uniform(height)) +
           "\" stroke=\"#94A3B8\" stroke-width=\"1\"/>";
  }
  for (int i = 0; i < 5; ++i) {
    const int digit = int(randombytes_uniform(10));
    c.answer += char('0' + digit);
    const double x0 = 14 + i * 28 + jitter(3), y0 = 12 + jitter(4), w = 16, h = 18;
    const double slant = jitter(4);
    // fx runs from 0 to 1 and fy from 0 at the top to 2 at the bottom. The slant shifts the top by
    // its full amount, the middle by half and the bottom not at all. Jitter is drawn anew on every
    // call, so strokes sharing a corner do not quite meet there.
    auto pt = [&](double fx, double fy) {
      return num(x0 + fx * w + (1 - fy / 2) * slant + jitter(1.2)) + "," + num(y0 + fy * h + jitter(1.2));
    };
    std::string path;
    for (const char* s = SEGMENTS[digit]; *s; ++s) {
      switch (*s) {
        case 'a':
          path += "M" + pt(0, 0) + "L" + pt(1, 0);
          break;
        case 'b':
          path += "M" + pt(1, 0) + "L" + pt(1, 1);
          break;
        case 'c':
          path += "M" + pt(1, 1) + "L" + pt(1, 2);
          break;
        case 'd':
          path += "M" + pt(0, 2) + "L" + pt(1, 2);
          break;
        case 'e':
          path += "M" + pt(0, 1) + "L" + pt(0, 2);
          break;
        case 'f':
          path += "M" + pt(0, 0) + "L" + pt(0, 1);
          break;
        case 'g':
          path += "M" + pt(0, 1) + "L" + pt(1, 1);
          break;
      }
    }
    svg += "<path d=\"" + path +
           "\" stroke=\"#0F766E\" stroke-width=\"3\" stroke-linecap=\"round\" fill=\"none\"/>";
  }
  svg += "</svg>";
  c.svg = std::move(svg);
  return c;
}

}  // namespace kwillo::sync
