// settings.json as load_settings reads it: any bytes give a record or the
// defaults, the readers take whatever the record holds, and the saved form
// reads back as the same record.
#include "app/settings.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kwillo;
  const std::optional<SettingsRecord> parsed = parse_settings(fuzz::bytes_of(data, size));
  SettingsRecord record = parsed.value_or(default_settings());
  KWILLO_FUZZ_CHECK(record.is_object());
  (void)tag_list(record);
  (void)appearance(record);
  (void)settings_string(record, "username");
  set_settings_string(record, "token", QString());

  const QByteArray saved = settings_file_text(record);
  const std::optional<SettingsRecord> reread = parse_settings(saved);
  KWILLO_FUZZ_CHECK(reread.has_value());
  KWILLO_FUZZ_CHECK(settings_file_text(*reread) == saved);
  return 0;
}
