/*
 * Reads note rows and digests stored bodies. read_note combines read_fields, which leaves the
 * content empty, with decode_body, so a caller can take the fields and put off the decoding. The
 * row must come from a query selecting KWILLO_NOTE_COLUMNS, because values are fetched by fixed
 * index.
 */
#include "store/note_rows.h"

#include <cstring>
#include <utility>

#include "app/text_util.h"
#include "store/codec.h"

namespace kwillo {

Note read_fields(const Statement& row) { return read_fields(row, row.text(kTag)); }

Note read_fields(const Statement& row, QString tag) {
  Note note;
  note.id = row.int64(kId);
  note.tag = std::move(tag);
  note.created_at = row.int64(kCreatedAt);
  note.locked_hash = row.optional_text(kLockedHash);
  note.is_deleted = int(row.int64(kIsDeleted));
  note.deleted_at = row.int64(kDeletedAt);
  note.is_pinned = int(row.int64(kIsPinned));
  note.updated_at = row.int64(kUpdatedAt);
  return note;
}

QString decode_body(QByteArrayView stored) {
  QByteArray body;
  return decrypt_content_into(stored, body) ? from_valid_utf8(body) : utf8_to_qstring(stored);
}

Note read_note(const Statement& row) {
  Note note = read_fields(row);
  note.content = decode_body(row.utf8(kContent));
  return note;
}

quint64 stored_body_hash(QByteArrayView stored) {
  // Eight bytes at a time through a 128-bit multiply (the mixing of wyhash).
  constexpr quint64 k0 = 0xa0761d6478bd642fULL, k1 = 0xe7037ed1a0b428dbULL, k2 = 0x8ebc6af09c88c6e3ULL;
  const auto mix = [](quint64 a, quint64 b) {
#if defined(__SIZEOF_INT128__)
    const unsigned __int128 r = static_cast<unsigned __int128>(a) * b;
    return quint64(r) ^ quint64(r >> 64);
#else
    // Gives other digests than the 128-bit branch, so values from differently built programs
    // cannot be compared.
    const quint64 r = a * (b | 1);
    return r ^ (r >> 29) ^ (a >> 32) * (b >> 32);
#endif
  };
  const char* p = stored.data();
  qsizetype n = stored.size();
  // The length goes into the seed because short tails are zero-padded: "a" and "a\0" load the same
  // word but start from different seeds.
  quint64 h = k0 ^ quint64(n);
  while (n >= 16) {
    quint64 a, b;
    std::memcpy(&a, p, 8);
    std::memcpy(&b, p + 8, 8);
    h = mix(a ^ k1 ^ h, b ^ k2);
    p += 16;
    n -= 16;
  }
  // 0 to 15 bytes are left: of 37, two rounds take 32 and 5 land in a.
  quint64 a = 0, b = 0;
  if (n > 8) {
    std::memcpy(&a, p, 8);
    std::memcpy(&b, p + 8, size_t(n - 8));
  } else if (n > 0) {
    std::memcpy(&a, p, size_t(n));
  }
  return mix(mix(a ^ k1 ^ h, b ^ k2), k1 ^ quint64(stored.size()));
}

}  // namespace kwillo
