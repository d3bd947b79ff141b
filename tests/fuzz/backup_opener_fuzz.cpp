// The backup opener on any text: a failure never carries text, and a text
// that opens seals back into a backup that opens to the same text.
#include "exchange/backup_cipher.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kwillo;
  // The seeds are sealed with this password, so mutations reach the
  // decrypted part too.
  static const QString password = QStringLiteral("fuzz");
  const DecryptedBackup opened = decrypt_backup(fuzz::text_of(data, size).trimmed(), password);
  if (!opened.ok()) {
    KWILLO_FUZZ_CHECK(opened.text.isEmpty());
    KWILLO_FUZZ_CHECK(opened.failure == BackupFailure::NotUtf8 || !opened.message.isEmpty());
    return 0;
  }
  const DecryptedBackup again = decrypt_backup(encrypt_backup(opened.text, password), password);
  KWILLO_FUZZ_CHECK(again.ok() && again.text == opened.text);
  return 0;
}
