#pragma once

// A small RAII layer over the SQLite C API: one connection, prepared
// statements only (values are always bound, never spliced into SQL), and a
// transaction guard. Every failure throws StoreError with SQLite's own message.
//
// Not thread-safe: a Database and its statements belong to one thread (the UI
// thread, for the note store).
//
//   Database db(path);
//   {
//     Transaction tx(db);
//     db.cached("UPDATE notes SET tag = ? WHERE id = ?")->bind(1, tag).bind(2, id).run();
//     tx.commit();
//   }
//   auto q = db.cached("SELECT id, content FROM notes WHERE is_deleted = 0");
//   while (q->step()) use(q->int64("id"), q->text(1));
//
// Every write of NoteRepo runs in its own Transaction. An outer Transaction
// around several of them (a merge of many cloud notes) turns theirs into
// savepoints, so the whole batch commits once, or not at all.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QtGlobal>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "store/note_repo.h"  // StoreError

struct sqlite3;
struct sqlite3_stmt;

namespace kwillo {

class Database;

// One prepared statement. Bind indexes start at 1 (as in SQLite), column
// indexes at 0; columns can also be addressed by their result name.
class Statement {
 public:
  Statement(Database& db, std::string_view sql);
  ~Statement();
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& bind(int index, qint64 value);
  Statement& bind(int index, int value) { return bind(index, qint64(value)); }
  Statement& bind(int index, const QString& value);                 // a null QString binds ''
  Statement& bind(int index, const std::optional<QString>& value);  // no value binds NULL
  Statement& bind_utf8(int index, QByteArrayView utf8);
  Statement& bind_null(int index);

  // Advances to the next row: true when one is ready, false when done.
  bool step();
  // For statements without rows (writes): steps to the end, then resets.
  void run();
  // Rewinds the statement and clears its bindings; it stays prepared.
  void reset();

  int column_count() const;
  // Index of a result column by name; throws StoreError when there is none.
  int column_index(std::string_view name) const;

  bool is_null(int column) const;
  qint64 int64(int column) const;
  QString text(int column) const;
  // NULL reads as no value.
  std::optional<QString> optional_text(int column) const;
  // The column's UTF-8 bytes without a copy; valid until the next step or reset.
  QByteArrayView utf8(int column) const;

  bool is_null(std::string_view name) const { return is_null(column_index(name)); }
  qint64 int64(std::string_view name) const { return int64(column_index(name)); }
  QString text(std::string_view name) const { return text(column_index(name)); }
  std::optional<QString> optional_text(std::string_view name) const {
    return optional_text(column_index(name));
  }
  QByteArrayView utf8(std::string_view name) const { return utf8(column_index(name)); }

  sqlite3_stmt* handle() const { return stmt_; }

 private:
  void check_bind(int rc, int index);

  Database* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
  mutable std::vector<std::string> names_;  // filled on the first lookup by name
};

// A statement lent from the connection's cache; it is reset (bindings cleared,
// locks released) when the lease ends, also when an exception leaves the scope.
class CachedStatement {
 public:
  CachedStatement(CachedStatement&& other) noexcept;
  CachedStatement& operator=(CachedStatement&&) = delete;
  CachedStatement(const CachedStatement&) = delete;
  CachedStatement& operator=(const CachedStatement&) = delete;
  ~CachedStatement();

  Statement* operator->() const { return stmt_; }
  Statement& operator*() const { return *stmt_; }

 private:
  friend class Database;
  CachedStatement(Statement* stmt, bool* in_use, std::unique_ptr<Statement> owned);

  Statement* stmt_;
  bool* in_use_;                      // the cache slot, or null for a private copy
  std::unique_ptr<Statement> owned_;  // a private copy when the slot was lent out
};

// One SQLite connection, open for the object's lifetime.
class Database {
 public:
  // Opens the file, creating it when missing, and sets a 5 s busy time-out:
  // while another connection holds a lock, a statement waits that long, then
  // fails with StoreError.
  explicit Database(const QString& path);
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // Runs SQL without values (schema, pragmas); several statements allowed.
  void exec(std::string_view sql);
  // A fresh statement owned by the caller.
  Statement prepare(std::string_view sql);
  // A statement from the cache, prepared on first use and reused afterwards.
  // Asking for the same SQL while its lease is still alive yields a private
  // copy, so nested use is safe.
  CachedStatement cached(std::string_view sql);

  qint64 last_insert_rowid() const;
  // Rows changed by the last INSERT, UPDATE or DELETE.
  int changes() const;
  // Rows changed through this connection since it was opened; never goes down
  // (a rollback does not take changes back from it).
  qint64 total_changes() const;
  // True while an explicit transaction is open.
  bool in_transaction() const;
  // Tests shorten the wait for locks with this.
  void set_busy_timeout(int ms);

  sqlite3* handle() const { return db_; }
  QString path() const { return path_; }
  // Whether the file stores text as UTF-8 (SQLite's default).
  bool is_utf8() const { return utf8_; }

  // Throws StoreError "<what>: <sqlite message>".
  [[noreturn]] void fail(const char* what) const;
  [[noreturn]] void fail(const char* what, int rc) const;

 private:
  friend class Transaction;
  struct Slot {
    std::unique_ptr<Statement> stmt;
    bool in_use = false;
  };

  // Looks SQL text up without building a std::string for it.
  struct SqlHash {
    using is_transparent = void;
    size_t operator()(std::string_view sql) const { return std::hash<std::string_view>{}(sql); }
  };

  sqlite3* db_ = nullptr;
  QString path_;
  std::unordered_map<std::string, Slot, SqlHash, std::equal_to<>> cache_;
  int savepoints_ = 0;  // depth of nested Transactions inside the outer one
  bool utf8_ = false;   // read before it is known: the copying text path
};

// BEGIN IMMEDIATE ... COMMIT. Takes the write lock at once (waiting up to the
// busy time-out), so a write either commits whole or not at all. Not committed
// when it is destroyed (an exception, an early return): rolled back.
// Inside an open transaction it nests as a SAVEPOINT: commit() releases it into
// the outer transaction, destruction without commit undoes only its own work.
class Transaction {
 public:
  explicit Transaction(Database& db);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  void commit();

 private:
  Database& db_;
  int level_;  // 0: the outer transaction; n: savepoint n
  bool done_ = false;
};

}  // namespace kwillo
