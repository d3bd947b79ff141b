#include "store/note_repo.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <exception>
#include <limits>

#include "app/clock.h"
#include "app/paths.h"
#include "app/text_util.h"
#include "store/codec.h"
#include "store/database.h"
#include "store/listing_builder.h"
#include "store/note_rows.h"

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

constexpr const char* kSelectById =
    "SELECT " KWILLO_NOTE_COLUMNS " FROM notes WHERE id = ?1 AND is_deleted = 0";
constexpr const char* kSelectDeleted =
    "SELECT " KWILLO_NOTE_COLUMNS " FROM notes WHERE is_deleted = 1 ORDER BY deleted_at DESC";
// The listing straight from the database; the listing index serves the order.
constexpr const char* kSelectListing = "SELECT " KWILLO_NOTE_COLUMNS
                                       " FROM notes WHERE is_deleted = 0"
                                       " ORDER BY is_pinned DESC, created_at DESC, id";
constexpr const char* kSelectListingTag = "SELECT " KWILLO_NOTE_COLUMNS
                                          " FROM notes WHERE is_deleted = 0 AND tag = ?1"
                                          " ORDER BY is_pinned DESC, created_at DESC, id";
constexpr const char* kSelectListingFirst = "SELECT " KWILLO_NOTE_COLUMNS
                                            " FROM notes WHERE is_deleted = 0"
                                            " ORDER BY is_pinned DESC, created_at DESC, id LIMIT ?1";
constexpr const char* kSelectListingTagFirst = "SELECT " KWILLO_NOTE_COLUMNS
                                               " FROM notes WHERE is_deleted = 0 AND tag = ?2"
                                               " ORDER BY is_pinned DESC, created_at DESC, id LIMIT ?1";

// Serves the listing order, so the first cards are read without the rest.
// Older versions of the program keep it up to date like any index.
constexpr const char* kCreateListingIndex =
    "CREATE INDEX IF NOT EXISTS notes_listing ON notes (is_deleted, is_pinned DESC, created_at DESC)";
// Holds exactly the rows the legacy-body step looks for (the same condition
// as kSelectLegacy, which lets SQLite use it), usually none: the step is an
// index lookup instead of a read of every body, and a plain body that an older
// version writes later still lands in it.
constexpr const char* kCreatePlainBodyIndex =
    "CREATE INDEX IF NOT EXISTS notes_plain_body ON notes (id)"
    " WHERE content != '' AND lower(substr(content, 1, 4)) != 'enc:'";
constexpr const char* kSelectLegacy =
    "SELECT id, content FROM notes WHERE content != '' AND lower(substr(content, 1, 4)) != 'enc:'";

// More rows written than this since the last read: the listing is read again
// (unchanged bodies are kept) instead of being patched row by row.
constexpr size_t kMaxPatchedRows = 64;

std::vector<Note> read_notes(Statement& rows) {
  std::vector<Note> notes;
  while (rows.step()) notes.push_back(read_note(rows));
  return notes;
}

bool all_tags(const QString& tag) { return tag.isEmpty() || tag == ALL_TAGS; }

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

// Best effort: on any failure the whole step rolls back, the bodies stay
// plain (still readable) and the next start tries again.
void encode_legacy_bodies(Database& db) {
  try {
    std::vector<std::pair<qint64, QByteArray>> legacy;
    {
      auto rows = db.cached(kSelectLegacy);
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

// What the store knows of the listing it keeps in memory.
struct ListingCache {
  std::shared_ptr<const NoteListing> listing;
  qint64 data_version = 0;    // PRAGMA data_version when it was read: other connections' commits
  qint64 schema_version = 0;  // and the schema's, which also changes with this connection's DDL
  qint64 changes = 0;         // total_changes of this connection, after its writes that are accounted for
  std::vector<qint64> dirty;  // rows this store wrote since, to read again
  bool stale = false;         // read inside an open transaction, which may still roll back
};

// Accounts for one write of the store: when it committed on its own (not
// inside a caller's transaction) and nothing else wrote through this
// connection before it, the listing is patched with the rows it names;
// otherwise the change count no longer matches and the listing is read again.
class NoteRepo::WriteScope {
 public:
  explicit WriteScope(const NoteRepo& repo)
      : repo_(repo), alone_(!repo.db_->in_transaction()), before_(repo.db_->total_changes()) {}

  // After the commit: the row of this id may have changed.
  void wrote(qint64 id) {
    if (account()) repo_.cache_->dirty.push_back(id);
  }
  // After the commit: only rows outside the listing (the trash) changed.
  void wrote_unlisted() { account(); }

 private:
  bool account() {
    ListingCache& c = *repo_.cache_;
    if (!alone_ || !c.listing || c.changes != before_) return false;
    c.changes = repo_.db_->total_changes();
    return true;
  }

  const NoteRepo& repo_;
  bool alone_;
  qint64 before_;
};

NoteRepo::NoteRepo() : NoteRepo(DB_PATH()) {}

NoteRepo::NoteRepo(const QString& db_path) : cache_(std::make_unique<ListingCache>()) {
  QDir().mkpath(QFileInfo(db_path).absolutePath());
  db_ = std::make_unique<Database>(db_path);
  db_->exec(kCreateTable);
  if (!has_column(*db_, "notes", "updated_at"))
    db_->exec("ALTER TABLE notes ADD COLUMN updated_at INTEGER NOT NULL DEFAULT 0");
  // Both indexes only speed things up: when one cannot be made (the file is
  // locked or read-only), the same queries still work without it.
  for (const char* index : {kCreateListingIndex, kCreatePlainBodyIndex}) {
    try {
      db_->exec(index);
    } catch (const StoreError&) {
    }
  }
  encode_legacy_bodies(*db_);
}

NoteRepo::~NoteRepo() = default;

qint64 NoteRepo::insert(const QString& content, const QString& tag, const std::optional<QString>& locked_hash,
                        qint64 created_at) {
  const qint64 now = now_ms();
  WriteScope scope(*this);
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
  scope.wrote(id);
  return id;
}

void NoteRepo::update(qint64 note_id, const QString& content, const QString& tag,
                      const std::optional<QString>& locked_hash) {
  WriteScope scope(*this);
  Transaction tx(*db_);
  db_->cached("UPDATE notes SET content = ?1, tag = ?2, locked_hash = ?3, updated_at = ?4 WHERE id = ?5")
      ->bind_utf8(1, encrypt_content_utf8(content.toUtf8()))
      .bind(2, tag)
      .bind(3, locked_hash)
      .bind(4, now_ms())
      .bind(5, note_id)
      .run();
  tx.commit();
  scope.wrote(note_id);
}

void NoteRepo::delete_note(qint64 note_id) {
  WriteScope scope(*this);
  Transaction tx(*db_);
  db_->cached("UPDATE notes SET is_deleted = 1, deleted_at = ?1 WHERE id = ?2")
      ->bind(1, now_ms())
      .bind(2, note_id)
      .run();
  tx.commit();
  scope.wrote(note_id);
}

void NoteRepo::restore(qint64 note_id) {
  WriteScope scope(*this);
  Transaction tx(*db_);
  db_->cached("UPDATE notes SET is_deleted = 0, deleted_at = 0 WHERE id = ?1")->bind(1, note_id).run();
  tx.commit();
  scope.wrote(note_id);
}

void NoteRepo::restore_all() {
  // Any number of rows: not accounted for, so the listing is read again
  // (when there were any).
  Transaction tx(*db_);
  db_->cached("UPDATE notes SET is_deleted = 0, deleted_at = 0 WHERE is_deleted = 1")->run();
  tx.commit();
}

void NoteRepo::permanent_delete(qint64 note_id) {
  WriteScope scope(*this);
  Transaction tx(*db_);
  db_->cached("DELETE FROM notes WHERE id = ?1")->bind(1, note_id).run();
  tx.commit();
  scope.wrote(note_id);
}

void NoteRepo::empty_trash() {
  WriteScope scope(*this);
  Transaction tx(*db_);
  db_->cached("DELETE FROM notes WHERE is_deleted = 1")->run();
  tx.commit();
  scope.wrote_unlisted();
}

void NoteRepo::toggle_pin(qint64 note_id) {
  // Active notes only, as get_by_id sees them; one statement, so it is atomic.
  WriteScope scope(*this);
  Transaction tx(*db_);
  db_->cached(
         "UPDATE notes SET is_pinned = CASE WHEN is_pinned != 0 THEN 0 ELSE 1 END"
         " WHERE id = ?1 AND is_deleted = 0")
      ->bind(1, note_id)
      .run();
  tx.commit();
  scope.wrote(note_id);
}

std::shared_ptr<const NoteListing> NoteRepo::current_listing() const {
  ListingCache& c = *cache_;
  qint64 version = 0, schema = 0;
  {
    auto pragma = db_->cached(
        "SELECT data_version, schema_version FROM pragma_data_version(), pragma_schema_version()");
    if (pragma->step()) {
      version = pragma->int64(0);
      schema = pragma->int64(1);
    }
  }
  const qint64 changes = db_->total_changes();
  if (c.listing && !c.stale && version == c.data_version && schema == c.schema_version &&
      changes == c.changes) {
    if (c.dirty.empty()) return c.listing;
    if (c.dirty.size() <= kMaxPatchedRows) {
      // The ids stay until the patch is in: a read that fails tries again.
      c.listing = ListingBuilder::patch(*db_, *c.listing, c.dirty);
      c.dirty.clear();
      return c.listing;
    }
  }
  // Read again, keeping the bodies that did not change. The counters come
  // first: a commit that lands while the rows are read makes the next check
  // read them once more, never less.
  std::shared_ptr<const NoteListing> listing = ListingBuilder::load(*db_, c.listing.get());
  c.listing = std::move(listing);
  c.data_version = version;
  c.schema_version = schema;
  c.changes = changes;
  c.dirty.clear();
  c.stale = db_->in_transaction();
  return c.listing;
}

ListingResult NoteRepo::search(const QString& query, const QString& tag) const {
  return ListingResult(current_listing(), query, tag);
}

std::vector<Note> NoteRepo::get_all(const QString& query, const QString& tag) const {
  ListingResult result = search(query, tag);
  result.fetch_all();
  return result.notes();
}

std::vector<Note> NoteRepo::get_first(size_t count, const QString& query, const QString& tag) const {
  if (!cache_->listing && strip(query).isEmpty()) {
    // Before the listing is loaded: just these rows, in the index's order.
    const qint64 limit = qint64(std::min<size_t>(count, size_t(std::numeric_limits<qint64>::max())));
    auto rows = db_->cached(all_tags(tag) ? kSelectListingFirst : kSelectListingTagFirst);
    rows->bind(1, limit);
    if (!all_tags(tag)) rows->bind(2, tag);
    return read_notes(*rows);
  }
  ListingResult result = search(query, tag);
  result.fetch(count);
  return result.notes();
}

void NoteRepo::load_listing() const { current_listing(); }

bool NoteRepo::listing_loaded() const { return cache_->listing != nullptr; }

std::vector<Note> NoteRepo::get_all_uncached(const QString& query, const QString& tag) const {
  auto rows = db_->cached(all_tags(tag) ? kSelectListing : kSelectListingTag);
  if (!all_tags(tag)) rows->bind(1, tag);
  const QString needle = strip(query);
  std::vector<Note> notes;
  while (rows->step()) {
    Note note = read_note(*rows);
    if (needle.isEmpty() || note.content.contains(needle)) notes.push_back(std::move(note));
  }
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
