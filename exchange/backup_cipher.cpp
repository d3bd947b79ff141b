#include "exchange/backup_cipher.h"
#include "app/text_util.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "build_config.h"
#include "store/codec.h"
#include "store/decode_pool.h"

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

namespace {

// Sealed and encoded in blocks that are whole keystream blocks and whole
// Base64 groups, so each block carries on exactly where the last one ended.
constexpr qsizetype kSealBlock = 3 * 32 * 8192;
// Keystream blocks one thread derives at a time.
constexpr qsizetype kKeystreamPart = 32 * 2048;

}  // namespace

BackupSealer::BackupSealer(const QString& password, ByteSink& out) : key_(_derive_key(password)), out_(out) {
  plain_.reserve(kSealBlock + 4096);
  plain_ = BAK_MAGIC;
  out_.write(BAK_PREFIX.toLatin1());
}

void BackupSealer::write(QByteArrayView utf8) {
  while (!utf8.isEmpty()) {
    const qsizetype take = std::min(utf8.size(), kSealBlock - plain_.size());
    plain_.append(utf8.first(take));
    utf8 = utf8.sliced(take);
    if (plain_.size() == kSealBlock) seal(kSealBlock);
  }
}

void BackupSealer::finish() { seal(plain_.size()); }

void BackupSealer::seal(qsizetype length) {
  // The keystream of a block is derived on the decode pool: every part of
  // it depends on the key and its own counters only.
  char* data = plain_.data();
  const qsizetype parts = (length + kKeystreamPart - 1) / kKeystreamPart;
  const quint32 first = next_block_;
  DecodePool::instance().run(size_t(parts), [&](size_t part) {
    const qsizetype from = qsizetype(part) * kKeystreamPart;
    xor_keystream_from(key_, first + quint32(from / 32), data + from,
                       std::min(kKeystreamPart, length - from));
  });
  next_block_ += quint32(length / 32);
  ascii_.resize((length + 2) / 3 * 4);
  ascii_.resize(base64_encode_to(QByteArrayView(data, length), ascii_.data()));
  out_.write(ascii_);
  plain_.resize(0);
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
