#pragma once

// Reading rows of the notes table into note records: shared by the store's
// queries and the listing loader.

#include <QByteArrayView>
#include <QtGlobal>

#include "store/database.h"
#include "store/note.h"

namespace kwillo {

// Columns in Note's order, so rows are read by fixed index.
#define KWILLO_NOTE_COLUMNS \
  "id, content, tag, created_at, locked_hash, is_deleted, deleted_at, is_pinned, updated_at"
enum NoteColumn {
  kId,
  kContent,
  kTag,
  kCreatedAt,
  kLockedHash,
  kIsDeleted,
  kDeletedAt,
  kIsPinned,
  kUpdatedAt
};

// Every field but the body, which callers decode themselves; the second form
// takes the tag as the caller already has it (an interned copy).
Note read_fields(const Statement& row);
Note read_fields(const Statement& row, QString tag);
// A whole row, the body decoded (shown as stored when it does not decode).
Note read_note(const Statement& row);
// The body of a stored text as read_note shows it.
QString decode_body(QByteArrayView stored);

// The listing order: pinned first, then newest first, ties by id.
inline bool listed_before(const Note& a, const Note& b) {
  if (a.is_pinned != b.is_pinned) return a.is_pinned > b.is_pinned;
  if (a.created_at != b.created_at) return a.created_at > b.created_at;
  return a.id < b.id;
}

// A 64-bit digest of a stored body, to tell whether a row's body changed
// since it was decoded. Not cryptographic: a changed body that collides only
// keeps showing its earlier text in the list.
quint64 stored_body_hash(QByteArrayView stored);

}  // namespace kwillo
