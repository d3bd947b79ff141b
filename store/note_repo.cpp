#include "store/note_repo.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <exception>
#include <thread>

#include "app/clock.h"
#include "app/paths.h"
#include "app/text_util.h"
#include "store/byte_search.h"
#include "store/codec.h"
#include "store/database.h"

namespace kwillo {
namespace {

constexpr qint64 kDayMs = 86'400'000;

constexpr const char* kCreateTable =
    "CREATE TABLE IF NOT EXISTS notes ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " content TEXT NOT NULL,"
    " tag TEXT NOT NULL DEFAULT '随手',"
    " created_at INTEGER NOT NULL,"
    " locked_hash TEXT DEFAULT NULL,"
    " is_deleted INTEGER NOT NULL DEFAULT 0,"
    " deleted_at INTEGER NOT NULL DEFAULT 0,"
    " is_pinned INTEGER NOT NULL DEFAULT 0,"
    " updated_at INTEGER NOT NULL DEFAULT 0)";

// Columns in Note's order, so rows are read by fixed index.
#define KWILLO_NOTE_COLUMNS \
  "id, content, tag, created_at, locked_hash, is_deleted, deleted_at, is_pinned, updated_at"
enum Column { kId, kContent, kTag, kCreatedAt, kLockedHash, kIsDeleted, kDeletedAt, kIsPinned, kUpdatedAt };

constexpr const char* kSelectActive = "SELECT " KWILLO_NOTE_COLUMNS " FROM notes WHERE is_deleted = 0";
constexpr const char* kSelectActiveTag =
    "SELECT " KWILLO_NOTE_COLUMNS " FROM notes WHERE is_deleted = 0 AND tag = ?1";
constexpr const char* kSelectById =
    "SELECT " KWILLO_NOTE_COLUMNS " FROM notes WHERE id = ?1 AND is_deleted = 0";
constexpr const char* kSelectDeleted =
    "SELECT " KWILLO_NOTE_COLUMNS " FROM notes WHERE is_deleted = 1 ORDER BY deleted_at DESC";

// Every field but the body, which callers decode themselves.
Note read_fields(const Statement& row) {
  Note note;
  note.id = row.int64(kId);
  note.tag = row.text(kTag);
  note.created_at = row.int64(kCreatedAt);
  note.locked_hash = row.optional_text(kLockedHash);
  note.is_deleted = int(row.int64(kIsDeleted));
  note.deleted_at = row.int64(kDeletedAt);
  note.is_pinned = int(row.int64(kIsPinned));
  note.updated_at = row.int64(kUpdatedAt);
  return note;
}

Note read_note(const Statement& row) {
  Note note = read_fields(row);
  const QByteArrayView stored = row.utf8(kContent);
  QByteArray body;
  note.content = decrypt_content_into(stored, body) ? from_valid_utf8(body) : utf8_to_qstring(stored);
  return note;
}

std::vector<Note> read_notes(Statement& rows) {
  std::vector<Note> notes;
  while (rows.step()) notes.push_back(read_note(rows));
  return notes;
}

// The legacy test ignores letter case: "enc:..." bodies count as encoded and
// are left alone (they then read back as plain text).
bool has_prefix_any_case(QByteArrayView body) {
  return body.size() >= 4 && QByteArrayView(body.data(), 4).compare("ENC:", Qt::CaseInsensitive) == 0;
}

bool has_column(Database& db, const char* table, const char* column) {
  Statement info = db.prepare(std::string("PRAGMA table_info(") + table + ")");
  const int name = info.column_index("name");
  while (info.step())
    if (info.utf8(name) == QByteArrayView(column)) return true;
  return false;
}

// Matches decoded bodies against the stripped query, as bytes of valid UTF-8.
// A body that does not decode is shown as stored and is searched that way too.
class BodySearch {
 public:
  explicit BodySearch(const QString& query)
      : needle_(strip(query).toUtf8()),
        search_(needle_),
        ascii_needle_(std::all_of(needle_.cbegin(), needle_.cend(), [](char c) { return uchar(c) < 0x80; })) {
  }

  // The body to return when stored matches, or no value: always valid UTF-8
  // (a stored text that decodes is ASCII). The view points into stored or
  // into the search's buffers; valid until the next call.
  std::optional<QByteArrayView> match(QByteArrayView stored) {
    if (!decode_content_bytes(stored, decoded_)) {
      const QByteArrayView body = as_shown(stored);
      if (!contains(body)) return std::nullopt;
      return body;
    }
    if (needle_.isEmpty()) return is_valid_utf8(decoded_) ? QByteArrayView(decoded_) : stored;
    // Most bodies do not match; their UTF-8 check can be skipped unless the
    // stored (all-ASCII) text could match in their place.
    if (contains(decoded_)) {
      if (is_valid_utf8(decoded_)) return QByteArrayView(decoded_);
    } else if (!ascii_needle_ || is_valid_utf8(decoded_)) {
      return std::nullopt;
    }
    if (ascii_needle_ && contains(stored)) return stored;
    return std::nullopt;
  }

 private:
  bool contains(QByteArrayView body) const { return search_.found_in(body); }

  // Plain bytes that are not UTF-8 read as utf8_to_qstring shows them.
  QByteArrayView as_shown(QByteArrayView stored) {
    if (is_valid_utf8(stored)) return stored;
    repaired_ = utf8_to_qstring(stored).toUtf8();
    return repaired_;
  }

  QByteArray needle_;
  ByteSearch search_;
  bool ascii_needle_;
  QByteArray decoded_;
  QByteArray repaired_;
};

// The scan returns rows in id order; sorting here (stable, so ties keep that
// order) spares SQLite from sorting every body along with its keys.
void sort_for_listing(std::vector<Note>& notes) {
  std::stable_sort(notes.begin(), notes.end(), [](const Note& a, const Note& b) {
    if (a.is_pinned != b.is_pinned) return a.is_pinned > b.is_pinned;
    return a.created_at > b.created_at;
  });
}

// Decodes stored[i] into notes[i].content, as read_note does, spreading long
// lists over the cores (decoding is pure; the keystream is shared safely).
void decode_bodies(std::vector<Note>& notes, const std::vector<QByteArray>& stored) {
  const auto decode_range = [&](size_t begin, size_t end) {
    QByteArray body;
    for (size_t i = begin; i < end; ++i)
      notes[i].content = decrypt_content_into(stored[i], body) ? from_valid_utf8(body) : utf8_to_qstring(stored[i]);
  };
  constexpr size_t kPerThread = 1024;
  const size_t n = notes.size();
  const size_t threads =
      std::clamp<size_t>(std::min<size_t>(n / kPerThread, std::thread::hardware_concurrency()), 1, 8);
  if (threads == 1) return decode_range(0, n);
  std::vector<std::thread> workers;
  std::vector<std::exception_ptr> errors(threads);
  const size_t chunk = (n + threads - 1) / threads;
  for (size_t t = 1; t < threads; ++t) {
    workers.emplace_back([&, t] {
      try {
        decode_range(t * chunk, std::min(n, (t + 1) * chunk));
      } catch (...) {
        errors[t] = std::current_exception();
      }
    });
  }
  try {
    decode_range(0, std::min(n, chunk));
  } catch (...) {
    errors[0] = std::current_exception();
  }
  for (std::thread& w : workers) w.join();
  for (const std::exception_ptr& e : errors)
    if (e) std::rethrow_exception(e);
}

// Best effort: on any failure the whole step rolls back, the bodies stay
// plain (still readable) and the next start tries again.
void encode_legacy_bodies(Database& db) {
  try {
    std::vector<std::pair<qint64, QByteArray>> legacy;
    {
      auto rows = db.cached("SELECT id, content FROM notes WHERE content != ''");
      while (rows->step()) {
        const QByteArrayView body = rows->utf8(1);
        // Bytes that are not UTF-8 cannot be encoded without changing them.
        if (!body.isEmpty() && !has_prefix_any_case(body) && is_valid_utf8(body))
          legacy.emplace_back(rows->int64(0), body.toByteArray());
      }
    }
    if (legacy.empty()) return;
    Transaction tx(db);
    for (const auto& [id, body] : legacy)
      db.cached("UPDATE notes SET content = ?1 WHERE id = ?2")
          ->bind_utf8(1, encrypt_content_utf8(body))
          .bind(2, id)
          .run();
    tx.commit();
  } catch (...) {
  }
}

}  // namespace

NoteRepo::NoteRepo() : NoteRepo(DB_PATH()) {}

NoteRepo::NoteRepo(const QString& db_path) {
  QDir().mkpath(QFileInfo(db_path).absolutePath());
  db_ = std::make_unique<Database>(db_path);
  db_->exec(kCreateTable);
  if (!has_column(*db_, "notes", "updated_at"))
    db_->exec("ALTER TABLE notes ADD COLUMN updated_at INTEGER NOT NULL DEFAULT 0");
  encode_legacy_bodies(*db_);
}

NoteRepo::~NoteRepo() = default;

qint64 NoteRepo::insert(const QString& content, const QString& tag, const std::optional<QString>& locked_hash,
                        qint64 created_at) {
  const qint64 now = now_ms();
  Transaction tx(*db_);
  db_->cached(
         "INSERT INTO notes (content, tag, created_at, locked_hash, updated_at) VALUES (?1, ?2, ?3, ?4, ?5)")
      ->bind_utf8(1, encrypt_content_utf8(content.toUtf8()))
      .bind(2, tag)
      .bind(3, created_at != 0 ? created_at : now)
      .bind(4, locked_hash)
      .bind(5, now)
      .run();
  const qint64 id = db_->last_insert_rowid();
  tx.commit();
  return id;
}

void NoteRepo::update(qint64 note_id, const QString& content, const QString& tag,
                      const std::optional<QString>& locked_hash) {
  Transaction tx(*db_);
  db_->cached("UPDATE notes SET content = ?1, tag = ?2, locked_hash = ?3, updated_at = ?4 WHERE id = ?5")
      ->bind_utf8(1, encrypt_content_utf8(content.toUtf8()))
      .bind(2, tag)
      .bind(3, locked_hash)
      .bind(4, now_ms())
      .bind(5, note_id)
      .run();
  tx.commit();
}

void NoteRepo::delete_note(qint64 note_id) {
  Transaction tx(*db_);
  db_->cached("UPDATE notes SET is_deleted = 1, deleted_at = ?1 WHERE id = ?2")
      ->bind(1, now_ms())
      .bind(2, note_id)
      .run();
  tx.commit();
}

void NoteRepo::restore(qint64 note_id) {
  Transaction tx(*db_);
  db_->cached("UPDATE notes SET is_deleted = 0, deleted_at = 0 WHERE id = ?1")->bind(1, note_id).run();
  tx.commit();
}

void NoteRepo::restore_all() {
  Transaction tx(*db_);
  db_->cached("UPDATE notes SET is_deleted = 0, deleted_at = 0 WHERE is_deleted = 1")->run();
  tx.commit();
}

void NoteRepo::permanent_delete(qint64 note_id) {
  Transaction tx(*db_);
  db_->cached("DELETE FROM notes WHERE id = ?1")->bind(1, note_id).run();
  tx.commit();
}

void NoteRepo::empty_trash() {
  Transaction tx(*db_);
  db_->cached("DELETE FROM notes WHERE is_deleted = 1")->run();
  tx.commit();
}

void NoteRepo::toggle_pin(qint64 note_id) {
  // Active notes only, as get_by_id sees them; one statement, so it is atomic.
  Transaction tx(*db_);
  db_->cached(
         "UPDATE notes SET is_pinned = CASE WHEN is_pinned != 0 THEN 0 ELSE 1 END"
         " WHERE id = ?1 AND is_deleted = 0")
      ->bind(1, note_id)
      .run();
  tx.commit();
}

std::vector<Note> NoteRepo::get_all(const QString& query, const QString& tag) const {
  const bool all_tags = tag.isEmpty() || tag == ALL_TAGS;
  auto rows = db_->cached(all_tags ? kSelectActive : kSelectActiveTag);
  if (!all_tags) rows->bind(1, tag);

  if (strip(query).isEmpty()) {
    // The plain list turns every body into text: the rows are read first,
    // then the bodies decoded on several cores.
    std::vector<Note> notes;
    std::vector<QByteArray> stored;
    while (rows->step()) {
      notes.push_back(read_fields(*rows));
      stored.push_back(rows->utf8(kContent).toByteArray());
    }
    decode_bodies(notes, stored);
    sort_for_listing(notes);
    return notes;
  }

  // Bodies are decoded into one reused buffer; only the notes that match
  // become QStrings.
  BodySearch search(query);
  std::vector<Note> notes;
  while (rows->step()) {
    const std::optional<QByteArrayView> body = search.match(rows->utf8(kContent));
    if (!body) continue;
    Note note = read_fields(*rows);
    note.content = from_valid_utf8(*body);
    notes.push_back(std::move(note));
  }
  sort_for_listing(notes);
  return notes;
}

std::optional<Note> NoteRepo::get_by_id(qint64 note_id) const {
  auto row = db_->cached(kSelectById);
  row->bind(1, note_id);
  if (!row->step()) return std::nullopt;
  return read_note(*row);
}

std::vector<Note> NoteRepo::get_deleted() const {
  auto rows = db_->cached(kSelectDeleted);
  return read_notes(*rows);
}

qint64 NoteRepo::get_total_count() const {
  auto row = db_->cached("SELECT COUNT(*) FROM notes WHERE is_deleted = 0");
  return row->step() ? row->int64(0) : 0;
}

std::vector<std::pair<QString, qint64>> NoteRepo::get_tag_counts() const {
  // BINARY collation compares the UTF-8 bytes.
  auto rows = db_->cached("SELECT tag, COUNT(*) FROM notes WHERE is_deleted = 0 GROUP BY tag ORDER BY tag");
  std::vector<std::pair<QString, qint64>> counts;
  while (rows->step()) counts.emplace_back(rows->text(0), rows->int64(1));
  return counts;
}

std::vector<qint64> NoteRepo::get_daily_counts(int days) const {
  if (days <= 0) return {};
  const qint64 now = now_ms();
  const QDate today = QDateTime::fromMSecsSinceEpoch(now).date();
  // Days are told apart by calendar date, so a 23- or 25-hour day around a
  // daylight-saving change still counts as one day.
  const qint64 first_day_start = today.addDays(-(days - 1)).startOfDay().toMSecsSinceEpoch();
  const qint64 start = std::min(now - qint64(days) * kDayMs, first_day_start);

  std::vector<qint64> counts(size_t(days), 0);
  auto rows = db_->cached("SELECT created_at FROM notes WHERE is_deleted = 0 AND created_at >= ?1");
  rows->bind(1, start);
  while (rows->step()) {
    const QDate day = QDateTime::fromMSecsSinceEpoch(rows->int64(0)).date();
    const qint64 diff = day.daysTo(today);
    const qint64 idx = days - 1 - diff;
    if (idx >= 0 && idx < days) ++counts[size_t(idx)];
  }
  return counts;
}

}  // namespace kwillo
