#pragma once

// Note databases for the list and start benchmarks: 700-byte notes of mixed
// Chinese and Latin text, pinned and locked now and then, four tags.
#include <QString>

namespace kwillo::bench {

// A query that about 1 % of the notes contain.
inline const QString ONE_PERCENT_QUERY = QStringLiteral("灯塔计划");

// Writes count notes into a new notes.db at db_path (one transaction).
void write_notes_db(const QString& db_path, int count);

}  // namespace kwillo::bench
