#include "store/database.h"
#include "app/text_util.h"

#include <sqlite3.h>

#include <string>

namespace kwillo {
namespace {

constexpr int kBusyTimeoutMs = 5000;

std::string savepoint_name(int level) { return "kwillo_savepoint_" + std::to_string(level); }

}  // namespace

// ---- Statement ---------------------------------------------------------------

Statement::Statement(Database& db, std::string_view sql) : db_(&db) {
  const int rc = sqlite3_prepare_v2(db.handle(), sql.data(), int(sql.size()), &stmt_, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(stmt_);
    stmt_ = nullptr;
    db.fail("prepare", rc);
  }
  if (!stmt_) throw StoreError("prepare: empty statement");
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

Statement::Statement(Statement&& other) noexcept
    : db_(other.db_), stmt_(std::exchange(other.stmt_, nullptr)), names_(std::move(other.names_)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    sqlite3_finalize(stmt_);
    db_ = other.db_;
    stmt_ = std::exchange(other.stmt_, nullptr);
    names_ = std::move(other.names_);
  }
  return *this;
}

void Statement::check_bind(int rc, int index) {
  if (rc == SQLITE_OK) return;
  if (rc == SQLITE_RANGE) throw StoreError("bind: no parameter " + std::to_string(index));
  db_->fail("bind", rc);
}

Statement& Statement::bind(int index, qint64 value) {
  check_bind(sqlite3_bind_int64(stmt_, index, sqlite3_int64(value)), index);
  return *this;
}

Statement& Statement::bind(int index, const QString& value) { return bind_utf8(index, value.toUtf8()); }

Statement& Statement::bind(int index, const std::optional<QString>& value) {
  return value ? bind(index, *value) : bind_null(index);
}

Statement& Statement::bind_utf8(int index, QByteArrayView utf8) {
  // A null view would bind NULL; the text is never NULL here.
  static const char empty = '\0';
  const char* data = utf8.data() ? utf8.data() : &empty;
  check_bind(
      sqlite3_bind_text64(stmt_, index, data, sqlite3_uint64(utf8.size()), SQLITE_TRANSIENT, SQLITE_UTF8),
      index);
  return *this;
}

Statement& Statement::bind_null(int index) {
  check_bind(sqlite3_bind_null(stmt_, index), index);
  return *this;
}

bool Statement::step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  // Release the statement's locks before reporting; the error stays readable
  // because sqlite3_reset returns the same code and keeps the message.
  sqlite3_reset(stmt_);
  db_->fail("step", rc);
}

void Statement::run() {
  while (step()) {
  }
  reset();
}

void Statement::reset() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

int Statement::column_count() const { return sqlite3_column_count(stmt_); }

int Statement::column_index(std::string_view name) const {
  // Rebuilt when the count changes: SQLite re-prepares a statement whose
  // tables changed, and "SELECT *" may then have more columns.
  if (names_.size() != size_t(sqlite3_column_count(stmt_))) {
    names_.clear();
    const int n = sqlite3_column_count(stmt_);
    names_.reserve(size_t(n));
    for (int i = 0; i < n; ++i) {
      const char* column = sqlite3_column_name(stmt_, i);
      names_.emplace_back(column ? column : "");
    }
  }
  for (size_t i = 0; i < names_.size(); ++i)
    if (names_[i] == name) return int(i);
  throw StoreError("no column " + std::string(name));
}

bool Statement::is_null(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

qint64 Statement::int64(int column) const { return qint64(sqlite3_column_int64(stmt_, column)); }

QByteArrayView Statement::utf8(int column) const {
  // sqlite3_column_text copies a value that lies in a page just to append a
  // NUL; the blob form points into the page. In a UTF-8 database the two hold
  // the same bytes. Either call comes before _bytes, which then reports the
  // length of that form.
  const int type = sqlite3_column_type(stmt_, column);
  const void* data = (db_->is_utf8() && (type == SQLITE_TEXT || type == SQLITE_BLOB))
                         ? sqlite3_column_blob(stmt_, column)
                         : sqlite3_column_text(stmt_, column);
  const int size = sqlite3_column_bytes(stmt_, column);
  if (!data) return QByteArrayView("", 0);
  return QByteArrayView(static_cast<const char*>(data), size);
}

QString Statement::text(int column) const { return utf8_to_qstring(utf8(column)); }

std::optional<QString> Statement::optional_text(int column) const {
  if (is_null(column)) return std::nullopt;
  return text(column);
}

// ---- CachedStatement -----------------------------------------------------------

CachedStatement::CachedStatement(Statement* stmt, bool* in_use, std::unique_ptr<Statement> owned)
    : stmt_(stmt), in_use_(in_use), owned_(std::move(owned)) {}

CachedStatement::CachedStatement(CachedStatement&& other) noexcept
    : stmt_(std::exchange(other.stmt_, nullptr)),
      in_use_(std::exchange(other.in_use_, nullptr)),
      owned_(std::move(other.owned_)) {}

CachedStatement::~CachedStatement() {
  if (!stmt_) return;
  stmt_->reset();
  if (in_use_) *in_use_ = false;
}

// ---- Database ------------------------------------------------------------------

Database::Database(const QString& path) : path_(path) {
  const QByteArray file = path.toUtf8();
  // NOMUTEX: the connection belongs to one thread, so SQLite's per-call
  // locking is pure overhead.
  const int rc = sqlite3_open_v2(file.constData(), &db_,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    const std::string message = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
    sqlite3_close(db_);
    db_ = nullptr;
    throw StoreError("open " + path.toStdString() + ": " + message);
  }
  sqlite3_extended_result_codes(db_, 1);
  sqlite3_busy_timeout(db_, kBusyTimeoutMs);
  try {
    // The store keeps the decoded listing itself, so bodies are read back
    // only when it is built; a modest page cache (8 MB) keeps resident
    // memory down without slowing the row-by-row reads.
    exec("PRAGMA cache_size = -8192");
    // The encoding is fixed when the first table is created: UTF-8 unless an
    // older file says otherwise.
    Statement encoding(*this, "PRAGMA encoding");
    utf8_ = encoding.step() && encoding.utf8(0) == QByteArrayView("UTF-8");
  } catch (...) {
    sqlite3_close(db_);
    db_ = nullptr;
    throw;
  }
}

Database::~Database() {
  cache_.clear();
  // _v2: a Statement the caller still holds keeps the connection until it is
  // finalized, instead of making the close fail.
  sqlite3_close_v2(db_);
}

void Database::exec(std::string_view sql) {
  const std::string text(sql);
  char* message = nullptr;
  const int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &message);
  if (rc != SQLITE_OK) {
    const std::string detail = message ? message : sqlite3_errstr(rc);
    sqlite3_free(message);
    throw StoreError("exec: " + detail);
  }
}

Statement Database::prepare(std::string_view sql) { return Statement(*this, sql); }

CachedStatement Database::cached(std::string_view sql) {
  auto it = cache_.find(sql);
  if (it == cache_.end()) {
    Slot slot;
    slot.stmt = std::make_unique<Statement>(*this, sql);
    it = cache_.emplace(std::string(sql), std::move(slot)).first;
  }
  Slot& slot = it->second;
  if (slot.in_use) {
    auto copy = std::make_unique<Statement>(*this, sql);
    Statement* raw = copy.get();
    return CachedStatement(raw, nullptr, std::move(copy));
  }
  slot.in_use = true;
  return CachedStatement(slot.stmt.get(), &slot.in_use, nullptr);
}

qint64 Database::last_insert_rowid() const { return qint64(sqlite3_last_insert_rowid(db_)); }

int Database::changes() const { return sqlite3_changes(db_); }

qint64 Database::total_changes() const { return qint64(sqlite3_total_changes64(db_)); }

bool Database::in_transaction() const { return sqlite3_get_autocommit(db_) == 0; }

void Database::set_busy_timeout(int ms) { sqlite3_busy_timeout(db_, ms); }

void Database::fail(const char* what) const {
  throw StoreError(std::string(what) + ": " + sqlite3_errmsg(db_));
}

void Database::fail(const char* what, int rc) const {
  // The connection's message belongs to the last failing call; fall back to the
  // code's generic text when it does not match (e.g. an error already cleared).
  const int last = sqlite3_extended_errcode(db_);
  const char* message =
      (last == rc || (last & 0xFF) == (rc & 0xFF)) ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
  throw StoreError(std::string(what) + ": " + message);
}

// ---- Transaction ---------------------------------------------------------------

Transaction::Transaction(Database& db) : db_(db), level_(db.in_transaction() ? db.savepoints_ + 1 : 0) {
  if (level_ == 0) {
    db_.cached("BEGIN IMMEDIATE")->run();
  } else {
    db_.exec("SAVEPOINT " + savepoint_name(level_));
    db_.savepoints_ = level_;
  }
}

Transaction::~Transaction() {
  if (done_) return;
  // Never throws: the transaction may already be gone (SQLite rolls back on
  // its own after some errors), and there is nothing better to do then.
  if (level_ == 0) {
    if (db_.in_transaction()) sqlite3_exec(db_.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
  } else {
    const std::string name = savepoint_name(level_);
    const std::string sql = "ROLLBACK TO " + name + "; RELEASE " + name;
    sqlite3_exec(db_.handle(), sql.c_str(), nullptr, nullptr, nullptr);
    db_.savepoints_ = level_ - 1;
  }
}

void Transaction::commit() {
  if (done_) return;
  if (level_ == 0) {
    db_.cached("COMMIT")->run();
  } else {
    db_.exec("RELEASE " + savepoint_name(level_));
    db_.savepoints_ = level_ - 1;
  }
  done_ = true;
}

}  // namespace kwillo
