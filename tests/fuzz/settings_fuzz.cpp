// settings.json as the program reads it, from bytes and from the file: any
// bytes give a record or the defaults, both ways alike; the readers take
// whatever the record holds, and the saved form reads back as the same record.
#include <QFile>
#include <QTemporaryDir>

#include "app/paths.h"
#include "app/settings.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kwillo;
  static QTemporaryDir dir;  // the data folder of every run
  static const bool folder_set = (set_data_dir(dir.path()), true);
  (void)folder_set;

  const QByteArray bytes = fuzz::bytes_of(data, size);
  const std::optional<SettingsRecord> parsed = parse_settings(bytes);
  SettingsRecord record = parsed.value_or(default_settings());
  KWILLO_FUZZ_CHECK(record.is_object());
  {
    QFile file(SETTINGS_PATH());
    KWILLO_FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size());
  }
  KWILLO_FUZZ_CHECK(read_settings_record() == record);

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
