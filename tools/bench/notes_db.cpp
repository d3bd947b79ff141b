/*
 * Writes a fresh database of count notes, taking bodies and tags from bench_notes.h and putting
 * the rows in through one reused statement within a single transaction.
 */
#include "tools/bench/notes_db.h"

#include <QDateTime>
#include <QFile>

#include "store/codec.h"
#include "store/database.h"
#include "store/note_repo.h"

namespace kwillo::bench {

void write_notes_db(const QString& db_path, int count) {
  QFile::remove(db_path);
  NoteRepo repo(db_path);
  Database& db = repo.database();
  const qint64 now = QDateTime::currentMSecsSinceEpoch();
  Transaction tx(db);
  Statement insert(db,
                   "INSERT INTO notes (content, tag, created_at, locked_hash, is_deleted, deleted_at, "
                   "is_pinned, updated_at) VALUES (?, ?, ?, ?, 0, 0, ?, ?)");
  for (int i = 0; i < count; ++i) {
    const QString text = note_body(i);
    // The cast comes before the multiplication because 100,000 notes times 60,000 ms would
    // overflow a 32-bit int.
    const qint64 created = now - qint64(count - i) * 60'000;
    insert.reset();
    // Every pinned row is locked as well, 500 being a multiple of 50.
    insert.bind(1, encrypt_content(text))
        .bind(2, kBenchTags[i % 4])
        .bind(3, created)
        .bind(4, i % 50 == 0 ? std::optional<QString>(sha256(text)) : std::nullopt)
        .bind(5, i % 500 == 0 ? 1 : 0)
        .bind(6, created);
    insert.run();
  }
  tx.commit();
}

}  // namespace kwillo::bench
