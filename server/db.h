#pragma once

// The engine layer under the sync service's storage: one database connection
// of either engine behind one small interface. Statements are written once,
// with ?1…?N placeholders, prepared on each connection the first time they
// are used and always run with bound values; only the fixed migration scripts
// and transaction control run as plain text.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace kwillo::sync {

class DbError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

using Value = std::variant<std::nullptr_t, std::int64_t, std::string>;

// A statement of the storage layer. Its address identifies it on every
// connection, so each must be a static object.
struct Sql {
  const char* name;  // unique, used as the PostgreSQL prepared statement name
  const char* text;
};

struct Row {
  std::vector<std::optional<std::string>> cells;
  bool is_null(std::size_t i) const { return !cells.at(i).has_value(); }
  const std::string& text(std::size_t i) const;  // NULL reads as ""
  std::int64_t int64(std::size_t i) const;       // NULL reads as 0
};

enum class Engine { sqlite, postgres };

class Connection {
 public:
  virtual ~Connection() = default;
  virtual Engine engine() const = 0;
  // Fixed scripts only (migrations): never text from outside.
  virtual void exec_script(const std::string& sql) = 0;
  virtual std::vector<Row> query(const Sql& sql, const std::vector<Value>& params) = 0;
  // A write transaction. SQLite: the one writer of the file; PostgreSQL: an
  // ordinary transaction, serialised per account by lock_account.
  virtual void begin() = 0;
  virtual void commit() = 0;
  virtual void rollback() noexcept = 0;
  // Serialises the uploads and downloads of one account until the end of the
  // transaction, across every instance that shares the database.
  virtual void lock_account(std::int64_t user_id) = 0;
  // Serialises migrations of several instances starting at once.
  virtual void lock_migrations() = 0;
};

// writer: shared by every connection of this process to the file, so they
// queue for the write lock here instead of polling SQLite's busy handler;
// the busy time-out still covers other processes (kwillo-sync user add).
std::unique_ptr<Connection> open_sqlite(const std::string& path, int busy_timeout_ms,
                                        std::shared_ptr<std::mutex> writer);
std::unique_ptr<Connection> open_postgres(const std::string& conninfo);

// Rolls back unless committed.
class Transaction {
 public:
  explicit Transaction(Connection& c) : c_(c) { c_.begin(); }
  ~Transaction() {
    if (!done_) c_.rollback();
  }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  void commit() {
    c_.commit();
    done_ = true;
  }

 private:
  Connection& c_;
  bool done_ = false;
};

}  // namespace kwillo::sync
