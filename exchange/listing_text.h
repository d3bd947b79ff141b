#pragma once

#include <QString>
#include <QStringView>
#include <QtGlobal>
#include <optional>
#include <span>
#include <vector>

#include "exchange/byte_sink.h"
#include "store/note.h"

namespace kwillo {

// One note read back from a listing text (or any plain text).
struct ImportEntry {
  QString tag;      // between the brackets, as written; "随手" before the first header
  QString content;  // trimmed, never empty
  qint64 created_at_ms = 0;
  bool is_pinned = false;
  std::optional<QString> locked_hash;  // the 64 hex digits as written (case kept)

  friend bool operator==(const ImportEntry&, const ImportEntry&) = default;
};

// The header line of one note: "[tag] yyyy-MM-dd HH:mm[ 置顶][ 锁:hash]".
// Throws NoteTimeError (exchange/note_time.h) for a time outside local years 1-9999.
QString listing_header(const Note& note);

// For each note: header LF body LF, with one empty line between notes.
QString build_plain_text(std::span<const Note> notes);
// The UTF-8 of the same text, written to out piece by piece, every LF as
// line_break: never more than a note and a block of it at once.
void write_plain_text(std::span<const Note> notes, ByteSink& out, QByteArrayView line_break = "\n");

// Header fields of a line, when its trimmed copy is a header line. time_ms is
// empty when the date and time are not a valid local time.
struct ListingHeader {
  QString tag;
  std::optional<qint64> time_ms;
  bool is_pinned = false;
  std::optional<QString> locked_hash;
};
std::optional<ListingHeader> match_listing_header(QStringView line);

// Splits text into notes at its header lines; text before the first header (or
// a text without any) becomes a "随手" note stamped with the time of the call.
// Never fails.
std::vector<ImportEntry> parse_import_text(const QString& text);

}  // namespace kwillo
