// The PostgreSQL engine over libpq: a small RAII layer (connection, result),
// statements prepared once per connection, values always sent as parameters.
#include <libpq-fe.h>

#include <cctype>
#include <memory>
#include <unordered_set>

#include "server/db.h"

namespace kwillo::sync {
namespace {

// PQconnectdb hands back an object even when connecting failed, and that object needs PQfinish as
// well.
struct ConnFree {
  void operator()(PGconn* c) const { PQfinish(c); }
};
struct ResultFree {
  void operator()(PGresult* r) const { PQclear(r); }
};
using PgConn = std::unique_ptr<PGconn, ConnFree>;
using PgResult = std::unique_ptr<PGresult, ResultFree>;

// "?1" -> "$1": the statements are written once for both engines.
std::string to_postgres(const char* text) {
  std::string out;
  for (const char* p = text; *p; ++p) {
    // Only the mark changes, so "?12" becomes "$12", and a question mark without a digit after it
    // is kept. Quoted text is not recognised: "?1" inside a literal would be rewritten too.
    if (*p == '?' && std::isdigit(static_cast<unsigned char>(p[1]))) {
      out += '$';
    } else {
      out += *p;
    }
  }
  return out;
}

std::string error_of(PGconn* c) {
  std::string msg = PQerrorMessage(c);
  while (!msg.empty() && (msg.back() == '\n' || msg.back() == ' ')) msg.pop_back();
  return msg;
}

// Nothing in here locks, and libpq does not allow two threads on one connection at once, so each
// object serves one thread at a time.
class PgConnection final : public Connection {
 public:
  explicit PgConnection(const std::string& conninfo) : conn_(PQconnectdb(conninfo.c_str())) {
    // Throwing from here still closes the connection, since conn_ is a finished member by then and
    // is destroyed.
    if (!conn_ || PQstatus(conn_.get()) != CONNECTION_OK)
      throw DbError("cannot connect to PostgreSQL: " + (conn_ ? error_of(conn_.get()) : "out of memory"));
    // Notices (an existing table in a migration) are not for the log.
    PQsetNoticeProcessor(
        conn_.get(), [](void*, const char*) {}, nullptr);
    exec_script("SET client_encoding = 'UTF8'; SET TIME ZONE 'UTC'");
  }

  Engine engine() const override { return Engine::postgres; }

  void exec_script(const std::string& sql) override {
    // PQexec accepts several statements in one string, stops at the first that fails and returns
    // the last result, so one check covers the script.
    PgResult r(PQexec(conn_.get(), sql.c_str()));
    check(r.get(), "script");
  }

  std::vector<Row> query(const Sql& sql, const std::vector<Value>& params) override {
    // The statement's address is the key, and it is stored only after success, so a failed prepare
    // is tried again. Prepared statements outlast a rollback, which keeps the set true.
    if (!prepared_.count(&sql)) {
      PgResult r(
          PQprepare(conn_.get(), sql.name, to_postgres(sql.text).c_str(), int(params.size()), nullptr));
      check(r.get(), sql.name);
      prepared_.insert(&sql);
    }
    // texts owns the characters that values points into. It gets its full size up front, because
    // growing it later could move the strings and leave those pointers dangling.
    std::vector<std::string> texts(params.size());
    std::vector<const char*> values(params.size(), nullptr);
    std::vector<int> lengths(params.size(), 0);
    for (std::size_t i = 0; i < params.size(); ++i) {
      if (const auto* n = std::get_if<std::int64_t>(&params[i])) {
        texts[i] = std::to_string(*n);
      } else if (const auto* s = std::get_if<std::string>(&params[i])) {
        texts[i] = *s;
      } else {
        continue;  // NULL
      }
      values[i] = texts[i].c_str();
      lengths[i] = int(texts[i].size());
    }
    PgResult r(
        PQexecPrepared(conn_.get(), sql.name, int(params.size()), values.data(), lengths.data(), nullptr, 0));
    check(r.get(), sql.name);
    std::vector<Row> rows;
    const int n = PQntuples(r.get());
    const int columns = PQnfields(r.get());
    rows.reserve(std::size_t(n));
    for (int i = 0; i < n; ++i) {
      Row row;
      row.cells.reserve(std::size_t(columns));
      for (int c = 0; c < columns; ++c) {
        // PQgetvalue returns an empty string for NULL, so only this test keeps the two apart.
        if (PQgetisnull(r.get(), i, c)) {
          row.cells.emplace_back(std::nullopt);
        } else {
          row.cells.emplace_back(
              std::string(PQgetvalue(r.get(), i, c), std::size_t(PQgetlength(r.get(), i, c))));
        }
      }
      rows.push_back(std::move(row));
    }
    return rows;
  }

  void begin() override { exec_script("BEGIN"); }
  void commit() override { exec_script("COMMIT"); }
  void rollback() noexcept override {
    // The result goes unchecked: Transaction's destructor calls this, and an exception leaving a
    // noexcept function would terminate the process.
    PgResult r(PQexec(conn_.get(), "ROLLBACK"));
    // A broken connection is replaced by the pool, which checks it.
  }
  void lock_account(std::int64_t user_id) override {
    // It is static so that its address stays the same between calls; a new address would prepare
    // the same name twice and fail. The lock ends with the transaction, so call this after begin.
    static const Sql lock{"lock_account", "SELECT pg_advisory_xact_lock(?1::bigint)"};
    query(lock, {user_id});
  }
  void lock_migrations() override {
    // The two-key form: a key space apart from the accounts' one-key locks.
    exec_script("SELECT pg_advisory_xact_lock(20811, 1)");
  }

  // Reads the state libpq last recorded without asking the server, so a dropped link shows only
  // after an operation has failed on it.
  bool healthy() const { return PQstatus(conn_.get()) == CONNECTION_OK; }

 private:
  void check(PGresult* r, const char* what) {
    // libpq returns a null result when it runs out of memory or cannot send the command, so null
    // counts as fatal and the message comes from the connection.
    const auto status = r ? PQresultStatus(r) : PGRES_FATAL_ERROR;
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return;
    throw DbError(std::string(what) + ": " + error_of(conn_.get()));
  }

  PgConn conn_;
  std::unordered_set<const Sql*> prepared_;
};

}  // namespace

std::unique_ptr<Connection> open_postgres(const std::string& conninfo) {
  return std::make_unique<PgConnection>(conninfo);
}

}  // namespace kwillo::sync
