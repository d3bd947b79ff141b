#pragma once

// The sync service's storage: accounts, sessions, login limits, captchas and
// the notes with every revision. One class over either engine (SQLite or
// PostgreSQL); the engines differ only below db.h, so both run the same
// migrations, the same statements and the same merge. Thread-safe: each call
// takes a connection from a small pool. Nothing is kept in memory between
// calls, so several instances may share one PostgreSQL database.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "server/db.h"

namespace kwillo::sync {

// 9999-12-31: any later "time" is no time the client can have made.
constexpr std::int64_t LATEST_NOTE_TIME_MS = 253402300799999LL;

struct StorageConfig {
  Engine engine = Engine::sqlite;
  // Notes an account may hold: every upload reads all of them.
  std::size_t max_notes = 100000;
  std::string sqlite_path;
  int busy_timeout_ms = 10000;
  std::string postgres_conninfo;
};

struct User {
  std::int64_t id = 0;
  std::string username;
  std::string nickname;
  std::string password_hash;
};

struct Session {
  std::int64_t user_id = 0;
  std::int64_t expires_at = 0;
};

// A note version as the service keeps it. locked_hash "" means no lock.
struct NoteVersion {
  std::int64_t created_at = 0;
  std::string content;
  std::string tag;
  std::string locked_hash;
  bool is_pinned = false;
  std::int64_t updated_at = 0;

  bool same_text(const NoteVersion& o) const {
    return content == o.content && tag == o.tag && locked_hash == o.locked_hash && is_pinned == o.is_pinned;
  }
};

struct Head {
  std::int64_t revision_id = 0;
  NoteVersion version;
};

enum class UploadStatus { ok, over_limit, too_many_notes };

struct UploadOutcome {
  UploadStatus status = UploadStatus::ok;
  int count = 0;      // uploads of the day after this one
  int new_heads = 0;  // records that became a head (new note or edit)
  int unchanged = 0;  // records equal to a stored version
  int conflicts = 0;  // records that forked a note
};

class Storage {
 public:
  explicit Storage(StorageConfig config);
  ~Storage();
  Storage(const Storage&) = delete;
  Storage& operator=(const Storage&) = delete;

  // Creates or upgrades the schema; safe when several instances start at once.
  void migrate();
  int schema_version();

  // Accounts. create_user gives no value when the name is taken.
  std::optional<std::int64_t> create_user(const std::string& username, const std::string& nickname,
                                          const std::string& password_hash, std::int64_t now);
  std::optional<User> find_user(const std::string& username);
  void set_password_hash(std::int64_t user_id, const std::string& hash);

  // Sessions, keyed by the SHA-256 of the token.
  void create_session(const std::string& token_hash, std::int64_t user_id, std::int64_t now,
                      std::int64_t expires_at);
  // No value when unknown or expired.
  std::optional<Session> find_session(const std::string& token_hash, std::int64_t now);
  void extend_session(const std::string& token_hash, std::int64_t expires_at);
  void delete_expired_sessions(std::int64_t now);

  // Failed attempts counted in fixed windows: scope "name", "addr", ...
  // record_failure gives the count within the current window.
  int record_failure(const std::string& scope, const std::string& key, std::int64_t now,
                     std::int64_t window_ms);
  int failures(const std::string& scope, const std::string& key, std::int64_t now, std::int64_t window_ms);
  void clear_failures(const std::string& scope, const std::string& key);
  // Takes back one recorded attempt of the current window (one that turned
  // out not to be a failure).
  void forgive_failure(const std::string& scope, const std::string& key, std::int64_t now,
                       std::int64_t window_ms);

  // Captchas: the answer's hash, single use.
  void put_captcha(const std::string& id, const std::string& answer_hash, std::int64_t expires_at,
                   std::int64_t now);
  // Removes the captcha and gives its answer hash when it had not expired.
  std::optional<std::string> take_captcha(const std::string& id, std::int64_t now);

  // The merge of one upload, in one transaction under the account's lock.
  // day: the service's calendar day; limit: uploads allowed on it.
  UploadOutcome upload(std::int64_t user_id, const std::string& token_hash, const std::string& day, int limit,
                       const std::vector<NoteVersion>& records);
  // Every head in createdAt order; records what the session has seen.
  std::vector<Head> download(std::int64_t user_id, const std::string& token_hash);
  int upload_count(std::int64_t user_id, const std::string& day);

  // For tests and checks: every stored version of the account's notes.
  std::vector<NoteVersion> revisions(std::int64_t user_id);

 private:
  class Lease;
  std::unique_ptr<Connection> open();
  template <typename F>
  auto with_connection(F&& f);

  StorageConfig config_;
  std::shared_ptr<std::mutex> sqlite_writer_ = std::make_shared<std::mutex>();
  std::mutex pool_mutex_;
  std::vector<std::unique_ptr<Connection>> idle_;
};

}  // namespace kwillo::sync
