#include "exchange/backup_cipher.h"
#include "app/text_util.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "build_config.h"
#include "store/codec.h"

namespace kwillo {
namespace {

constexpr int kIterations = 100000;
constexpr int kKeyLength = 32;

void xor_with_key_stream(QByteArray& bytes, const QByteArray& key) {
  const QByteArray stream = _keystream(key, bytes.size());
  char* d = bytes.data();
  const char* k = stream.constData();
  for (qsizetype i = 0; i < bytes.size(); ++i) d[i] ^= k[i];
}

DecryptedBackup failed(BackupFailure failure, const QString& message) {
  DecryptedBackup r;
  r.failure = failure;
  r.message = message;
  return r;
}

}  // namespace

QByteArray _derive_key(const QString& password) {
  const QByteArray pass = password.toUtf8();
  const char* salt = build_config::BACKUP_SALT;
  QByteArray key(kKeyLength, '\0');
  if (PKCS5_PBKDF2_HMAC(pass.constData(), int(pass.size()), reinterpret_cast<const unsigned char*>(salt),
                        int(std::strlen(salt)), kIterations, EVP_sha256(), kKeyLength,
                        reinterpret_cast<unsigned char*>(key.data())) != 1)
    throw std::runtime_error("PBKDF2 key derivation failed");
  return key;
}

QString encrypt_backup(const QString& text, const QString& password) {
  QByteArray sealed = BAK_MAGIC + text.toUtf8();
  xor_with_key_stream(sealed, _derive_key(password));
  return BAK_PREFIX + QString::fromLatin1(base64_encode(sealed));
}

DecryptedBackup decrypt_backup(const QString& backup, const QString& password) {
  if (!backup.startsWith(BAK_PREFIX))
    return failed(BackupFailure::NotBackup, QStringLiteral("不是加密备份文件"));
  const QStringView part = QStringView(backup).sliced(BAK_PREFIX.size());
  // Checked on the UTF-16 text: a lone surrogate must not slip through as "?".
  const bool ascii = std::all_of(part.begin(), part.end(), [](QChar c) { return c.unicode() < 0x80; });
  std::optional<QByteArray> bytes;
  if (ascii) bytes = base64_decode_lenient(QByteArrayView(part.toLatin1()));
  if (!bytes) return failed(BackupFailure::BadFormat, QStringLiteral("文件格式错误"));
  // Too short to hold the magic under any password: no need to derive a key.
  if (bytes->size() < BAK_MAGIC.size())
    return failed(BackupFailure::WrongPassword, QStringLiteral("密码错误"));
  xor_with_key_stream(*bytes, _derive_key(password));
  if (!bytes->startsWith(BAK_MAGIC)) return failed(BackupFailure::WrongPassword, QStringLiteral("密码错误"));
  const QByteArrayView rest = QByteArrayView(*bytes).sliced(BAK_MAGIC.size());
  if (!is_valid_utf8(rest)) return failed(BackupFailure::NotUtf8, QString());
  DecryptedBackup r;
  r.text = utf8_to_qstring(rest);
  return r;
}

}  // namespace kwillo
