// The SQLite engine: WAL, a busy time-out, statements prepared once per
// connection.
#include <sqlite3.h>

#include <charconv>
#include <unordered_map>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include "server/db.h"

namespace kwillo::sync {

// A NULL cell reads as the empty string. The reference points into the row or at the shared
// static, so it must not outlive the row; an index past the last cell throws.
const std::string& Row::text(std::size_t i) const {
  static const std::string empty;
  const auto& c = cells.at(i);
  return c ? *c : empty;
}

// NULL and empty cells both give 0. Text that does not start with a number, or a number too large
// for 64 bits, throws DbError.
std::int64_t Row::int64(std::size_t i) const {
  const auto& c = cells.at(i);
  if (!c || c->empty()) return 0;
  std::int64_t v = 0;
  const auto r = std::from_chars(c->data(), c->data() + c->size(), v);
  if (r.ec != std::errc()) throw DbError("not an integer: " + *c);
  return v;
}

namespace {

// One database handle with its cached statements. SQLITE_OPEN_NOMUTEX leaves out SQLite's own
// locking of the handle, so only one thread at a time may use a connection.
class SqliteConnection final : public Connection {
 public:
  SqliteConnection(const std::string& path, int busy_timeout_ms, std::shared_ptr<std::mutex> writer)
      : writer_(std::move(writer)) {
#ifndef _WIN32
    // The file holds every account's notes and password hashes: readable by
    // the service's user only. SQLite gives its -wal and -shm files the same
    // mode as the database file; a file that exists keeps its own mode.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    // With O_EXCL the open fails when the file already exists; that is no error here, as SQLite
    // opens the file itself below.
    if (fd >= 0) ::close(fd);
#endif
    const int rc = sqlite3_open_v2(path.c_str(), &db_,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    // SQLite can hand back a handle even when opening fails. The message is copied before the
    // close, and the close is done here because a throwing constructor never reaches the
    // destructor.
    if (rc != SQLITE_OK) {
      const std::string msg = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
      sqlite3_close(db_);
      throw DbError("cannot open " + path + ": " + msg);
    }
    sqlite3_busy_timeout(db_, busy_timeout_ms);
    sqlite3_extended_result_codes(db_, 1);
    exec_script("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON;");
  }
  ~SqliteConnection() override {
    // Statements go first: sqlite3_close refuses to close a handle that still has unfinalized
    // ones.
    for (auto& [sql, stmt] : statements_) sqlite3_finalize(stmt);
    sqlite3_close(db_);
  }

  Engine engine() const override { return Engine::sqlite; }

  void exec_script(const std::string& sql) override {
    char* err = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
      const std::string msg = err ? err : sqlite3_errmsg(db_);
      sqlite3_free(err);
      throw DbError(msg);
    }
  }

  std::vector<Row> query(const Sql& sql, const std::vector<Value>& params) override {
    sqlite3_stmt* st = prepare(sql);
    // Runs on every way out, throws included. Resetting readies the cached statement for its next
    // use, and clearing drops the bound pointers into params, which may be gone after this call.
    struct Reset {
      sqlite3_stmt* s;
      ~Reset() {
        sqlite3_reset(s);
        sqlite3_clear_bindings(s);
      }
    } reset{st};
    for (std::size_t i = 0; i < params.size(); ++i) {
      const int idx = int(i) + 1;
      int rc = SQLITE_OK;
      if (const auto* n = std::get_if<std::int64_t>(&params[i])) {
        rc = sqlite3_bind_int64(st, idx, *n);
      } else if (const auto* s = std::get_if<std::string>(&params[i])) {
        // SQLITE_STATIC makes no copy: the string in params stays alive until the last step.
        rc = sqlite3_bind_text64(st, idx, s->data(), s->size(), SQLITE_STATIC, SQLITE_UTF8);
      } else {
        rc = sqlite3_bind_null(st, idx);
      }
      if (rc != SQLITE_OK) throw DbError(std::string(sql.name) + ": " + sqlite3_errmsg(db_));
    }
    std::vector<Row> rows;
    const int columns = sqlite3_column_count(st);
    for (;;) {
      const int rc = sqlite3_step(st);
      if (rc == SQLITE_DONE) break;
      if (rc != SQLITE_ROW) throw DbError(std::string(sql.name) + ": " + sqlite3_errmsg(db_));
      Row row;
      row.cells.reserve(std::size_t(columns));
      for (int c = 0; c < columns; ++c) {
        if (sqlite3_column_type(st, c) == SQLITE_NULL) {
          row.cells.emplace_back(std::nullopt);
        } else {
          // The text is fetched before its length because the call may convert the value: an
          // integer 42 arrives as "42" with length 2. The explicit length also keeps embedded
          // NULs.
          const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, c));
          row.cells.emplace_back(std::string(p ? p : "", std::size_t(sqlite3_column_bytes(st, c))));
        }
      }
      rows.push_back(std::move(row));
    }
    return rows;
  }

  // Threads sharing the mutex queue here instead of polling in SQLite's busy handler. IMMEDIATE
  // takes the write lock at once, so a transaction cannot fail later when turning from reading to
  // writing.
  void begin() override {
    lock_ = std::unique_lock(*writer_);
    try {
      exec_script("BEGIN IMMEDIATE");
    } catch (...) {
      lock_.unlock();
      throw;
    }
  }
  // When COMMIT throws, the mutex stays held until rollback() lets it go.
  void commit() override {
    exec_script("COMMIT");
    lock_.unlock();
  }
  void rollback() noexcept override {
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    // Unlocking a lock that is not held would throw, and in a noexcept function that ends the
    // program.
    if (lock_.owns_lock()) lock_.unlock();
  }
  // The write transaction already excludes every other writer of the file.
  void lock_account(std::int64_t) override {}
  void lock_migrations() override {}

 private:
  // The cache key is the address of the Sql object, not its text, so each object must stay in
  // place, unchanged, as long as the connection lives.
  sqlite3_stmt* prepare(const Sql& sql) {
    const auto it = statements_.find(&sql);
    if (it != statements_.end()) return it->second;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v3(db_, sql.text, -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr) != SQLITE_OK)
      throw DbError(std::string(sql.name) + ": " + sqlite3_errmsg(db_));
    statements_.emplace(&sql, st);
    return st;
  }

  sqlite3* db_ = nullptr;
  std::shared_ptr<std::mutex> writer_;
  // Declared after writer_, so it is destroyed first and unlocks while the mutex still exists.
  std::unique_lock<std::mutex> lock_;
  std::unordered_map<const Sql*, sqlite3_stmt*> statements_;
};

}  // namespace

std::unique_ptr<Connection> open_sqlite(const std::string& path, int busy_timeout_ms,
                                        std::shared_ptr<std::mutex> writer) {
  return std::make_unique<SqliteConnection>(path, busy_timeout_ms, std::move(writer));
}

}  // namespace kwillo::sync
