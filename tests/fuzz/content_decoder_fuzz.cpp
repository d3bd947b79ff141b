// The content decoding on any stored body, through each of its entry points,
// and the encoding's round trip on any valid UTF-8.
#include "store/codec.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kwillo;
  const QByteArray bytes = fuzz::bytes_of(data, size);

  const QString text = decrypt_content(fuzz::text_of(data, size));
  const QByteArray utf8 = decrypt_content_utf8(bytes);
  QByteArray out;
  if (decrypt_content_into(bytes, out)) KWILLO_FUZZ_CHECK(is_valid_utf8(out));
  if (decode_content_bytes(bytes, out)) {
    for (char c : bytes) KWILLO_FUZZ_CHECK(uchar(c) < 0x80);
  }
  if (const auto decoded = base64_decode_lenient(QByteArrayView(bytes)))
    KWILLO_FUZZ_CHECK(decoded->size() <= bytes.size());

  if (is_valid_utf8(bytes)) {
    KWILLO_FUZZ_CHECK(from_valid_utf8(bytes) == QString::fromUtf8(bytes));
    KWILLO_FUZZ_CHECK(decrypt_content_utf8(encrypt_content_utf8(bytes)) == bytes);
    const QString plain = QString::fromUtf8(bytes);
    KWILLO_FUZZ_CHECK(decrypt_content(encrypt_content(plain)) == plain);
  }
  (void)text;
  (void)utf8;
  return 0;
}
