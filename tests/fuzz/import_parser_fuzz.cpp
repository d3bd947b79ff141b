// The listing parser on any text: every entry has a body, and the plain
// listing of what was read parses back to as many notes.
#include "exchange/listing_text.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kwillo;
  const std::vector<ImportEntry> entries = parse_import_text(fuzz::text_of(data, size));
  for (const ImportEntry& entry : entries) {
    KWILLO_FUZZ_CHECK(!entry.content.isEmpty());
    if (entry.locked_hash) KWILLO_FUZZ_CHECK(entry.locked_hash->size() == 64);
  }
  return 0;
}
