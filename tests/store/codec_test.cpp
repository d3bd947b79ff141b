#include "store/codec.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <thread>
#include <vector>

namespace kwillo {

TEST(Keystream, BlocksAreDigestsOfKeyAndBigEndianCounter) {
  const QByteArray key("k");
  QByteArray expected;
  for (quint32 i = 0; i < 3; ++i) {
    QByteArray block = key;
    block.append(char(i >> 24)).append(char(i >> 16)).append(char(i >> 8)).append(char(i));
    expected += QCryptographicHash::hash(block, QCryptographicHash::Sha256);
  }
  EXPECT_EQ(_keystream(key, 70), expected.left(70));
  EXPECT_EQ(_keystream(key, 32), expected.left(32));
  EXPECT_TRUE(_keystream(key, 0).isEmpty());
}

TEST(ContentKey, IsHexDigestOfSeed) {
  EXPECT_EQ(CONTENT_KEY().size(), 64);
  for (char c : CONTENT_KEY()) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'));
}

TEST(ContentCodec, RoundTripsTextAndMatchesTheKeystream) {
  for (const QString& text :
       {QStringLiteral("a"), QStringLiteral("中文笔记\n第二行 😀 emoji\r\n"), QString(5000, QChar(u'字'))}) {
    const QString stored = encrypt_content(text);
    ASSERT_TRUE(stored.startsWith(QStringLiteral("ENC:")));
    EXPECT_EQ(decrypt_content(stored), text);
    // Every body is XORed from the start of the one keystream of CONTENT_KEY.
    const QByteArray utf8 = text.toUtf8();
    const QByteArray ks = _keystream(CONTENT_KEY(), utf8.size());
    QByteArray mixed = utf8;
    for (qsizetype i = 0; i < mixed.size(); ++i) mixed[i] = char(mixed[i] ^ ks[i]);
    EXPECT_EQ(stored, QStringLiteral("ENC:") + QString::fromLatin1(mixed.toBase64()));
  }
}

TEST(ContentCodec, EmptyAndUndecodableBodiesComeBackAsStored) {
  EXPECT_EQ(encrypt_content(QString()), QString());
  EXPECT_EQ(decrypt_content(QString()), QString());
  EXPECT_EQ(decrypt_content(QStringLiteral("ENC:")), QString());
  const QString cases[] = {
      QStringLiteral("plain body"),
      QStringLiteral("enc:not encoded"),  // prefix in other case: legacy plain text
      QStringLiteral("ENC:abc"),          // group cut short
      QStringLiteral("ENC:中文"),         // not ASCII
      QStringLiteral("ENC:") +
          QString::fromLatin1(QByteArray("\xff\xfe\xfd").toBase64()),  // not UTF-8 after XOR
  };
  for (const QString& stored : cases) EXPECT_EQ(decrypt_content(stored), stored) << stored.toStdString();
}

TEST(ContentCodec, SkipsCharactersOutsideTheAlphabet) {
  const QString stored = encrypt_content(QStringLiteral("一段较长的笔记内容 with Latin text"));
  QString broken = stored.left(10) + QStringLiteral(" \n-_") + stored.mid(10);
  EXPECT_EQ(decrypt_content(broken), QStringLiteral("一段较长的笔记内容 with Latin text"));
}

TEST(ContentCodec, ConcurrentDecodersShareOneGrowingStream) {
  std::vector<QString> texts;
  for (int i = 1; i <= 8; ++i) texts.push_back(QString(i * 3000, QChar(u'a' + i)));
  std::vector<QString> stored;
  for (const QString& t : texts) stored.push_back(encrypt_content(t));
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (size_t i = 0; i < texts.size(); ++i)
    threads.emplace_back([&, i] {
      for (int k = 0; k < 50; ++k)
        if (decrypt_content(stored[i]) != texts[i]) ++failures;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
}

struct Base64Case {
  const char* in;
  std::optional<QByteArray> out;
};

TEST(Base64Lenient, FollowsTheBackupRules) {
  const Base64Case cases[] = {
      {"", QByteArray()},
      {" \n\t-_", QByteArray()},
      {"YWJj", QByteArray("abc")},
      {"YW Jj\nZA==", QByteArray("abcd")},
      {"YWJjZA==garbage", QByteArray("abcd")},  // after the padding: ignored
      {"YWJjZA=\n=", QByteArray("abcd")},       // blanks between "=" do not break the count
      {"YWJjZGU=", QByteArray("abcde")},
      {"=Y=WJj", QByteArray("abc")},            // "=" before two characters is skipped
      {"YWJjZA=A==", QByteArray("abcd\0", 5)},  // an alphabet character restarts the count
      {"YWJjZA==\xc3\xa9", std::nullopt},       // non-ASCII, even after the end
      {"YWJjZ", std::nullopt},                  // one character into a group
      {"YWJjZA", std::nullopt},                 // two without padding
      {"YWJjZGU", std::nullopt},                // three without padding
      {"YWJjZA=", std::nullopt},                // padding incomplete
      {"YW\xc3\xa9Jj", std::nullopt},           // non-ASCII
  };
  for (const auto& c : cases) {
    const auto got = base64_decode_lenient(QByteArrayView(c.in));
    EXPECT_EQ(got, c.out) << c.in;
  }
}

TEST(Base64Lenient, RoundTripsEveryLength) {
  QByteArray bytes;
  for (int n = 0; n < 70; ++n) {
    EXPECT_EQ(base64_decode_lenient(QByteArrayView(base64_encode(bytes))), bytes);
    bytes.append(char(n * 37));
  }
}

// Long inputs go through the block decoder; whatever breaks a block (a
// skipped character, a bad byte) must give the same result as the slow path.
TEST(Base64Lenient, LongInputsMatchTheCharacterRules) {
  QByteArray bytes;
  for (int i = 0; i < 300; ++i) bytes.append(char(i * 151 + 7));  // all 64 values occur
  for (qsizetype len : {31, 32, 33, 96, 100, 299}) {
    const QByteArray data = bytes.left(len);
    const QByteArray text = base64_encode(data);
    EXPECT_EQ(base64_decode_lenient(QByteArrayView(text)), data) << len;
    for (qsizetype at = 0; at < text.size(); at += 7) {
      for (const char* junk : {"\n", " -_.", "\t\t"}) {
        QByteArray noisy = text;
        noisy.insert(at, junk);
        EXPECT_EQ(base64_decode_lenient(QByteArrayView(noisy)), data) << len << " at " << at;
      }
      QByteArray bad = text;
      bad.insert(at, "\xc3\xa9");
      EXPECT_EQ(base64_decode_lenient(QByteArrayView(bad)), std::nullopt) << len << " at " << at;
    }
  }
}

TEST(Utf8, StrictValidation) {
  EXPECT_TRUE(is_valid_utf8(QByteArrayView("plain ascii text that is long")));
  EXPECT_TRUE(is_valid_utf8(QStringLiteral("中文😀").toUtf8()));
  for (const char* bad :
       {"\xc0\xaf", "\xe0\x80\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xe4\xb8", "\x80", "abc\xff"})
    EXPECT_FALSE(is_valid_utf8(QByteArrayView(bad))) << bad;
}

// Strings of up to four bytes drawn from the boundary values of the encoding
// (four-byte ones start with a lead byte), against Qt's decoder: strict UTF-8
// is what survives a round trip.
TEST(Utf8, AgreesWithRoundTripOnBoundaryBytes) {
  const unsigned char edges[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1, 0xC2, 0xDF,
                                 0xE0, 0xE1, 0xEC, 0xED, 0xEE, 0xEF, 0xF0, 0xF1, 0xF3, 0xF4, 0xF5, 0xFF};
  const int k = int(sizeof edges);
  // Alone, behind ASCII, and across the edges of 32-byte blocks.
  const QByteArray ascii(29, 'a'), cjk = QStringLiteral("中文字符的测试文本").toUtf8();  // 27 bytes
  int mismatches = 0;
  for (int len = 1; len <= 4; ++len) {
    int total = 1;
    for (int j = 0; j < len; ++j) total *= k;
    for (int code = 0; code < total; ++code) {
      QByteArray bytes;
      for (int j = 0, c = code; j < len; ++j, c /= k) bytes.append(char(edges[c % k]));
      if (len == 4 && uchar(bytes[0]) < 0xE0) continue;
      std::vector<QByteArray> texts = {bytes, ascii + bytes};  // the short and the block path
      if (len < 4)
        texts.insert(texts.end(), {QByteArray("12345678") + bytes, ascii + bytes + ascii, cjk + bytes + cjk,
                                   ascii + ascii + ascii + bytes});
      for (const QByteArray& text : texts) {
        const bool expected = QString::fromUtf8(text).toUtf8() == text;
        if (is_valid_utf8(text) != expected && ++mismatches < 5) ADD_FAILURE() << text.toHex().toStdString();
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
}

TEST(Utf8, FastConversionMatchesQt) {
  const QString texts[] = {
      QString(), QStringLiteral("ascii only, longer than eight bytes"),
      QStringLiteral("é ß ñ 中文 混合 text 😀🎉 \u0800\uFFFF") + QString::fromUcs4(U"\U0010FFFF"),
      QString(300, QChar(u'字')) + QStringLiteral("tail")};
  for (const QString& text : texts) EXPECT_EQ(from_valid_utf8(text.toUtf8()), text) << text.toStdString();
  // Cut sequences must not be read past their end.
  const QByteArray emoji = QStringLiteral("😀").toUtf8();
  for (qsizetype cut = 1; cut < emoji.size(); ++cut)
    EXPECT_EQ(from_valid_utf8(emoji.left(cut)), QStringLiteral("\uFFFD"));
}

TEST(Sha256, LowerHexOfUtf8) {
  EXPECT_EQ(sha256(QStringLiteral("abc")),
            QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
  EXPECT_EQ(sha256(QString()).size(), 64);
}

}  // namespace kwillo
