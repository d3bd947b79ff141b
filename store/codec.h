#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <optional>

namespace kwillo {

inline const QString CONTENT_PREFIX = QStringLiteral("ENC:");

// SHA-256 counter keystream: block i is SHA-256(key || i as 4-byte big-endian).
QByteArray _keystream(QByteArrayView key, qsizetype length);

// XORs data with the keystream of key from block first_block on (byte
// 32 * first_block of the stream). Parts of one stream can be done on several
// threads at once.
void xor_keystream_from(QByteArrayView key, quint32 first_block, char* data, qsizetype length);

// 64 ASCII bytes: the lower-case hex SHA-256 of the build's content key seed.
const QByteArray& CONTENT_KEY();

// XORs data in place with the keystream of CONTENT_KEY from its start. The
// stream is computed once and extended on demand; safe across threads.
void xor_content_keystream(char* data, qsizetype length);

// Makes sure the shared stream holds at least length bytes, so threads that
// XOR shorter texts afterwards never extend it (nor allocate).
void reserve_content_keystream(qsizetype length);

// Standard Base64 (RFC 4648 alphabet, "=" fill, no line breaks).
QByteArray base64_encode(QByteArrayView bytes);
// The same into out, which has room for 4 * ceil(size / 3) characters;
// returns the characters written.
qsizetype base64_encode_to(QByteArrayView bytes, char* out);

// The one Base64 decoder of the program. Lenient: any byte outside the
// alphabet and "=" is skipped, "=" ends the data once it completes a group of
// two or three characters, and everything after that is ignored. Fails (no
// value) on a non-ASCII byte anywhere, even after the padding, or on a group
// left incomplete at the end.
std::optional<QByteArray> base64_decode_lenient(QByteArrayView ascii);
std::optional<QByteArray> base64_decode_lenient(const QString& text);

// Strict UTF-8 check: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(QByteArrayView bytes);

// QString::fromUtf8 for bytes that is_valid_utf8 accepted, without checking
// them again. Other input gives some text, but is never read past its end.
QString from_valid_utf8(QByteArrayView utf8);

// Converts UTF-8 that is_valid_utf8 accepted to UTF-16 in out, which has room
// for utf8.size() units; returns the units written. Allocates nothing.
qsizetype convert_valid_utf8(QByteArrayView utf8, char16_t* out);

// Content encoding of note bodies: "ENC:" + Base64(UTF-8 XOR keystream).
QString encrypt_content(const QString& text);
QByteArray encrypt_content_utf8(QByteArrayView utf8);
// Returns the stored text unchanged when it is not encoded or does not decode.
QString decrypt_content(const QString& stored);
// The same on UTF-8 bytes, as the store reads them from the database.
QByteArray decrypt_content_utf8(QByteArrayView stored);
// Decodes an encoded body into out, reusing its capacity. False when stored is
// not encoded or does not decode; the body is then stored itself (out is junk).
bool decrypt_content_into(QByteArrayView stored, QByteArray& out);
// decrypt_content_into without the final UTF-8 check, for callers that can
// often skip it (the search). False when stored is not encoded or its Base64
// does not decode; a true result implies stored is all ASCII.
bool decode_content_bytes(QByteArrayView stored, QByteArray& out);

// Decodes an encoded body into out, which has room for stored.size() bytes,
// XOR included; returns the length, or -1 when stored is not encoded or its
// Base64 does not decode (UTF-8 is not checked). Allocates nothing once the
// keystream is long enough (reserve_content_keystream).
qsizetype decode_content_to(QByteArrayView stored, char* out);

// Lock hash: 64 lower-case hex digits of SHA-256 over the UTF-8 of text.
QString sha256(const QString& text);

}  // namespace kwillo
