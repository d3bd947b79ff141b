#pragma once

#include <QString>
#include <map>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "app/constants.h"
#include "store/listing.h"
#include "store/note.h"

namespace kwillo {

class Database;
struct ListingCache;

// A database failure. UI actions let it end the action; nothing is half-written
// because every write commits (or rolls back) before the operation returns.
class StoreError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The only code that touches notes.db.
class NoteRepo {
 public:
  // Opens (creating when missing) and upgrades DB_PATH(), or the given file.
  NoteRepo();
  explicit NoteRepo(const QString& db_path);
  ~NoteRepo();
  NoteRepo(const NoteRepo&) = delete;
  NoteRepo& operator=(const NoteRepo&) = delete;

  qint64 insert(const QString& content, const QString& tag, const std::optional<QString>& locked_hash,
                qint64 created_at = 0);
  void update(qint64 note_id, const QString& content, const QString& tag,
              const std::optional<QString>& locked_hash);
  // Moves a note to the trash ("delete" is a C++ keyword).
  void delete_note(qint64 note_id);
  void restore(qint64 note_id);
  void restore_all();
  void permanent_delete(qint64 note_id);
  void empty_trash();
  void toggle_pin(qint64 note_id);

  // Active notes of the tag (empty or ALL_TAGS: every tag) whose body contains
  // the stripped query, pinned first, then newest first. Matched on the
  // in-memory copy of the listing, which is checked against the database on
  // every call (its own writes, and other connections' commits through
  // PRAGMA data_version), so it reads what the database holds.
  std::vector<Note> get_all(const QString& query = {}, const QString& tag = ALL_TAGS) const;
  // The same notes as a result that matches on demand: fetch(30) gives the
  // first screenful without matching the rest. Brings the copy up to date
  // (and loads it the first time) like get_all.
  ListingResult search(const QString& query = {}, const QString& tag = ALL_TAGS) const;
  // The first count notes of get_all(query, tag). Before the copy is loaded,
  // an empty query reads only those rows (through the listing index), so the
  // first cards need not wait for every body to be decoded.
  std::vector<Note> get_first(size_t count, const QString& query = {}, const QString& tag = ALL_TAGS) const;
  // Loads the copy now, or brings it up to date (a window calls this after
  // its first paint, so the next key does not wait for the load).
  void load_listing() const;
  bool listing_loaded() const;
  // get_all read and matched straight from the database, ignoring the copy:
  // the reference for tests and benchmarks.
  std::vector<Note> get_all_uncached(const QString& query = {}, const QString& tag = ALL_TAGS) const;
  std::optional<Note> get_by_id(qint64 note_id) const;
  std::vector<Note> get_deleted() const;
  qint64 get_total_count() const;
  // Tag -> active note count, in ascending byte order of the UTF-8 tag.
  std::vector<std::pair<QString, qint64>> get_tag_counts() const;
  std::vector<qint64> get_daily_counts(int days = 7) const;

  // Cloud exchange: implemented beside the HTML conversion (note_repo_cloud.cpp).
  // CLOUD-METHODS-BEGIN
  // Every live note as a cloud note record (camel-case keys, HTML body in the
  // content encoding), in id order: the upload list.
  nlohmann::ordered_json to_cloud_list() const;
  // Download merge: the cloud record always wins, matched on creation time
  // among all rows, trashed ones come back. Commits once, also for nothing.
  void upsert_from_cloud(const nlohmann::ordered_json& notes);
  // Start-up merge: only records newer than their live local twin are
  // written. Commits only then; true when anything was written.
  bool sync_from_cloud(const nlohmann::ordered_json& notes);
  // CLOUD-METHODS-END

  Database& database() const { return *db_; }

 private:
  class WriteScope;
  std::shared_ptr<const NoteListing> current_listing() const;

  std::unique_ptr<Database> db_;
  std::unique_ptr<ListingCache> cache_;
};

}  // namespace kwillo
