/*
 * Checks that a text sealed with a password opens again, and that each kind of bad input gets its
 * own failure. A backup is the prefix followed by the base64 form of the six magic bytes and the
 * UTF-8 text, XORed with a keystream derived from the password. Nothing random goes in, which is
 * why sealed samples can be shared between tests and compared with fixed strings. Opening can fail
 * at the prefix, at the base64 text, at the magic or at the UTF-8 decoding, and the tests cover
 * these in turn.
 */
#include "exchange/backup_cipher.h"

#include <gtest/gtest.h>

#include <cstring>

#include "build_config.h"
#include "store/codec.h"
#include "tests/exchange/qt_print.h"

namespace kwillo {
namespace {

const QString PASSWORD = QStringLiteral("pw");

// Every key derivation costs tens of milliseconds: seal the shared samples once.
class BackupCipher : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite. The samples are held by pointer so that the key
  // derivation happens here and not during static initialisation.
  static void SetUpTestSuite() {
    empty_sealed_ = new QString(encrypt_backup(QString(), PASSWORD));
    abcd_sealed_ = new QString(encrypt_backup(QStringLiteral("abcd"), PASSWORD));
  }
  static void TearDownTestSuite() {
    delete empty_sealed_;
    delete abcd_sealed_;
  }
  static const QString& empty_sealed() { return *empty_sealed_; }
  static const QString& abcd_sealed() { return *abcd_sealed_; }

 private:
  // Null until SetUpTestSuite has run, so the accessors above may be called from tests but not
  // from static initialisers.
  static inline QString* empty_sealed_ = nullptr;
  static inline QString* abcd_sealed_ = nullptr;
};

TEST_F(BackupCipher, EmptyTextIsFifteenCharactersAndOpens) {
  // Seven characters of prefix plus eight of base64 for the six magic bytes. Six is a multiple of
  // three, hence no padding.
  EXPECT_EQ(empty_sealed().size(), 15);
  EXPECT_TRUE(empty_sealed().startsWith(QStringLiteral("KWBAK1:")));
  EXPECT_FALSE(empty_sealed().contains(u'='));
  const DecryptedBackup r = decrypt_backup(empty_sealed(), PASSWORD);
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(r.text, QString());
  EXPECT_EQ(r.message, QString());
}

// Backups must open in every build that shares the salt, and on the mobile client.
TEST_F(BackupCipher, MatchesTheKnownFormat) {
  if (std::strcmp(build_config::BACKUP_SALT, "kwillo-backup-salt1") != 0)
    GTEST_SKIP() << "known answers are for the default backup salt";
  EXPECT_EQ(empty_sealed(), QStringLiteral("KWBAK1:n47JtQAl"));
  // The magic fills exactly two base64 groups, so the text starts on a group boundary: "n47JtQAl"
  // is the same as for the empty backup, and the four bytes of "abcd" add "u62Lbw==".
  EXPECT_EQ(abcd_sealed(), QStringLiteral("KWBAK1:n47JtQAlu62Lbw=="));
  EXPECT_EQ(encrypt_backup(QStringLiteral("笔记 note"), PASSWORD),
            QStringLiteral("KWBAK1:n47JtQAlPWN842P3wb5x5xg="));
}

TEST_F(BackupCipher, SameInputSameBackupOtherPasswordOther) {
  EXPECT_EQ(encrypt_backup(QStringLiteral("abcd"), PASSWORD), abcd_sealed());
  EXPECT_NE(encrypt_backup(QStringLiteral("abcd"), QStringLiteral("pw2")), abcd_sealed());
}

TEST_F(BackupCipher, FailuresCarryTheirMessages) {
  const QString body = abcd_sealed().mid(7);  // "n47JtQAlu62Lbw=="
  struct Case {
    QString backup;
    BackupFailure failure;
    const char16_t* message;
  };
  // The prefix must match exactly, in case and position. A character outside ASCII is a format
  // error even behind the padding, where other text is ignored, and so is an incomplete last
  // group: 9, 10 or 11 characters, or one "=" too few. Whatever decodes but does not yield the
  // magic counts as a wrong password. That includes " \n-_", whose characters are all skipped so
  // that no bytes remain, and the twelve A's, which give nine bytes, enough for the magic but not
  // matching it.
  const Case cases[] = {
      {QString(), BackupFailure::NotBackup, u"不是加密备份文件"},
      {QStringLiteral("kwbak1:") + body, BackupFailure::NotBackup, u"不是加密备份文件"},
      {QStringLiteral("KWBak1:") + body, BackupFailure::NotBackup, u"不是加密备份文件"},
      {QStringLiteral(" KWBAK1:") + body, BackupFailure::NotBackup, u"不是加密备份文件"},
      {QStringLiteral("KWBAK1") + body, BackupFailure::NotBackup, u"不是加密备份文件"},
      {QStringLiteral("KWBAK1:中") + body, BackupFailure::BadFormat, u"文件格式错误"},
      {QStringLiteral("KWBAK1:") + body + QStringLiteral("é"), BackupFailure::BadFormat, u"文件格式错误"},
      {QStringLiteral("KWBAK1:") + body.left(4) + QChar(0xD800) + body.mid(4), BackupFailure::BadFormat,
       u"文件格式错误"},
      {QStringLiteral("KWBAK1:n47JtQAlu"), BackupFailure::BadFormat, u"文件格式错误"},
      {QStringLiteral("KWBAK1:n47JtQAlu6"), BackupFailure::BadFormat, u"文件格式错误"},
      {QStringLiteral("KWBAK1:n47JtQAlu62"), BackupFailure::BadFormat, u"文件格式错误"},
      {QStringLiteral("KWBAK1:n47JtQAlu62Lbw="), BackupFailure::BadFormat, u"文件格式错误"},
      {QStringLiteral("KWBAK1:"), BackupFailure::WrongPassword, u"密码错误"},
      {QStringLiteral("KWBAK1: \n-_"), BackupFailure::WrongPassword, u"密码错误"},
      {QStringLiteral("KWBAK1:n47J"), BackupFailure::WrongPassword,
       u"密码错误"},  // 3 bytes: no room for the magic
      {QStringLiteral("KWBAK1:AAAAAAAAAAAA"), BackupFailure::WrongPassword, u"密码错误"},
  };
  for (const Case& c : cases) {
    const DecryptedBackup r = decrypt_backup(c.backup, PASSWORD);
    EXPECT_EQ(r.failure, c.failure) << c.backup.toStdString();
    EXPECT_EQ(r.message, QString::fromUtf16(c.message)) << c.backup.toStdString();
    EXPECT_TRUE(r.text.isEmpty()) << c.backup.toStdString();
  }
  // Another password gives another keystream, so the first six bytes no longer come out as the
  // magic. The result is the same failure as for a foreign body in the table above.
  const DecryptedBackup wrong = decrypt_backup(abcd_sealed(), QStringLiteral("PW"));
  EXPECT_EQ(wrong.failure, BackupFailure::WrongPassword);
  EXPECT_EQ(wrong.message, QStringLiteral("密码错误"));
}

TEST_F(BackupCipher, SkipsNoiseInsideAndIgnoresTextAfterThePadding) {
  const QString body = abcd_sealed().mid(7);
  // The cuts after 5 and after 3 characters fall inside groups of four, so a decoder has to count
  // only base64 characters towards a group. In the last variant the letters behind "==" would be
  // valid base64 themselves, and must not be decoded.
  const QString variants[] = {
      QStringLiteral("KWBAK1:") + body.left(5) + QStringLiteral("\r\n") + body.mid(5, 5) +
          QStringLiteral("\n") + body.mid(10),
      QStringLiteral("KWBAK1:  ") + body.left(3) + QStringLiteral(" \t-_") + body.mid(3),
      abcd_sealed() + QStringLiteral("trailing text, KWBAK1:xyz"),
  };
  for (const QString& backup : variants) {
    const DecryptedBackup r = decrypt_backup(backup, PASSWORD);
    EXPECT_TRUE(r.ok()) << backup.toStdString();
    EXPECT_EQ(r.text, QStringLiteral("abcd")) << backup.toStdString();
  }
}

TEST_F(BackupCipher, PasswordIsUsedExactlyAsTyped) {
  // The trailing blank is part of the password; trimming it on either side would make the first
  // expectation fail.
  const QString sealed = encrypt_backup(QStringLiteral("正文"), QStringLiteral("secret "));
  EXPECT_EQ(decrypt_backup(sealed, QStringLiteral("secret")).failure, BackupFailure::WrongPassword);
  EXPECT_EQ(decrypt_backup(sealed, QStringLiteral("secret ")).text, QStringLiteral("正文"));
}

TEST_F(BackupCipher, TextsOfEveryScriptRoundTrip) {
  const QString text = QStringLiteral(
      "中文 English Ελληνικά русский العربية עברית हिन्दी 日本語 한국어 ไทย\n"
      "😀👍🏽👨‍👩‍👧 \t tabs\r\nand CR LF\n\n[工作] 2024-01-01 10:00\n");
  const QString password = QStringLiteral("密码🔑");
  const DecryptedBackup r = decrypt_backup(encrypt_backup(text, password), password);
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(r.text, text);
}

// A damaged file whose first six bytes still decrypt: no text and no message.
TEST_F(BackupCipher, RemainderThatIsNotUtf8IsADistinctFailure) {
  // Sealed by hand, since encrypt_backup takes a QString and could not be given these bytes. FF
  // and FE never occur in UTF-8, while the intact magic lets the password check pass.
  QByteArray plain = BAK_MAGIC + QByteArray("ok \xff\xfe");
  // The stream covers the magic as well, so its length is that of the whole plaintext and the XOR
  // starts at byte 0.
  const QByteArray stream = _keystream(_derive_key(PASSWORD), plain.size());
  for (qsizetype i = 0; i < plain.size(); ++i) plain[i] = char(plain[i] ^ stream[i]);
  const DecryptedBackup r = decrypt_backup(BAK_PREFIX + QString::fromLatin1(base64_encode(plain)), PASSWORD);
  EXPECT_EQ(r.failure, BackupFailure::NotUtf8);
  // Text and message look just like those of an empty backup that opened well, so a caller has to
  // look at the failure value.
  EXPECT_TRUE(r.message.isEmpty());
  EXPECT_TRUE(r.text.isEmpty());
}

}  // namespace
}  // namespace kwillo
