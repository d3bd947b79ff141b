#pragma once

#include <QByteArray>
#include <QString>

#include "exchange/byte_sink.h"

namespace kwillo {

// First characters of every backup text; marks a text as a backup.
inline const QString BAK_PREFIX = QStringLiteral("KWBAK1:");
// First bytes of every sealed plaintext; finding them after decryption is the
// only password check.
inline const QByteArray BAK_MAGIC = QByteArrayLiteral("KWBAK1");

// 32 raw bytes: PBKDF2-HMAC-SHA256 over the password's UTF-8 bytes exactly as
// typed, with the build's backup salt and 100000 iterations.
QByteArray _derive_key(const QString& password);

// KWBAK1: + Base64 of (BAK_MAGIC + UTF-8 of text) XOR the keystream of the key.
// Deterministic: the same text and password always give the same backup text.
QString encrypt_backup(const QString& text, const QString& password);

// Seals a text that comes in pieces (its UTF-8) into the same backup text
// that encrypt_backup gives for the whole, written to out as it goes: only a
// block of the text is held at a time.
class BackupSealer : public ByteSink {
 public:
  BackupSealer(const QString& password, ByteSink& out);
  BackupSealer(const BackupSealer&) = delete;
  BackupSealer& operator=(const BackupSealer&) = delete;

  void write(QByteArrayView utf8) override;
  // Seals what is left and writes the padding; call once, at the end.
  void finish();

 private:
  void seal(qsizetype length);

  QByteArray key_;
  ByteSink& out_;
  QByteArray plain_;  // not yet sealed, the magic first
  QByteArray ascii_;  // Base64 of one block
  quint32 next_block_ = 0;
};

enum class BackupFailure {
  None,
  NotBackup,      // "不是加密备份文件"
  BadFormat,      // "文件格式错误"
  WrongPassword,  // "密码错误"
  NotUtf8,        // the magic matched but the rest is not UTF-8; no message
};

struct DecryptedBackup {
  BackupFailure failure = BackupFailure::None;
  QString text;     // the text on success, empty otherwise
  QString message;  // the message to show; empty on success and for NotUtf8

  bool ok() const { return failure == BackupFailure::None; }
};

// Opens a backup text (surrounding white space already trimmed by the caller).
// Never returns part of a text together with a failure.
DecryptedBackup decrypt_backup(const QString& backup, const QString& password);

}  // namespace kwillo
