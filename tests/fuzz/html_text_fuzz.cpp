// The HTML conversion on any body a cloud record may carry.
#include "cloud/html_text.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kwillo;
  const QString html = fuzz::text_of(data, size);
  const QString text = html_to_text(html);
  (void)decode_html_references(html);
  // Text the program wrote comes back whole (up to the white space at its ends).
  KWILLO_FUZZ_CHECK(html_to_text(text_to_html(text)) == text);
  return 0;
}
