/*
 * Checks the SQLite wrapper against a real file in a temporary directory: values go in through
 * bound parameters and come back by column index or name, errors surface as StoreError, and
 * transactions nest through savepoints. Statements are borrowed from the Database with cached()
 * and given back when the lease goes out of scope, which the locking checks depend on. Each test
 * starts from an empty table t, made in SetUp.
 */
#include "store/database.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QTemporaryDir>

namespace kwillo {
namespace {

class DatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The members are built before SetUp runs, so db_ is already open here. A failed ASSERT in
    // SetUp keeps the test body from running.
    ASSERT_TRUE(dir_.isValid());
    db_.exec("CREATE TABLE t (id INTEGER PRIMARY KEY, n INTEGER, s TEXT)");
  }

  qint64 count() {
    auto q = db_.cached("SELECT COUNT(*) FROM t");
    EXPECT_TRUE(q->step());
    return q->int64(0);
  }

  QString path() const { return dir_.filePath("test.db"); }

  // Must stay above db_: the database path is taken from it during construction, and in reverse
  // order the database closes before the directory is removed.
  QTemporaryDir dir_;
  Database db_{dir_.filePath("test.db")};
};

TEST_F(DatabaseTest, BindsAndReadsEveryKindOfValue) {
  const QString text = QStringLiteral("中文 😀 text");
  // Parameters count from 1, while the columns read back below count from 0, so parameter 3
  // returns as column 2. The value 1 << 40 would not survive a cut to 32 bits.
  db_.cached("INSERT INTO t (id, n, s) VALUES (?1, ?2, ?3)")
      ->bind(1, 1)
      .bind(2, qint64(1) << 40)
      .bind(3, text)
      .run();
  db_.cached("INSERT INTO t (id, n, s) VALUES (?1, ?2, ?3)")
      ->bind(1, 2)
      .bind_null(2)
      .bind(3, std::optional<QString>())
      .run();
  db_.cached("INSERT INTO t (id, n, s) VALUES (?1, ?2, ?3)")->bind(1, 3).bind(2, -7).bind(3, QString()).run();
  EXPECT_EQ(db_.last_insert_rowid(), 3);

  auto q = db_.cached("SELECT id, n, s AS body FROM t ORDER BY id");
  ASSERT_TRUE(q->step());
  EXPECT_EQ(q->int64("n"), qint64(1) << 40);
  EXPECT_EQ(q->text("body"), text);
  EXPECT_EQ(q->utf8(2), text.toUtf8());
  EXPECT_EQ(q->optional_text(2), text);
  ASSERT_TRUE(q->step());
  EXPECT_TRUE(q->is_null("n"));
  EXPECT_EQ(q->optional_text("body"), std::nullopt);
  EXPECT_TRUE(q->utf8(2).isEmpty());
  ASSERT_TRUE(q->step());
  EXPECT_EQ(q->int64(1), -7);
  EXPECT_FALSE(q->is_null(2));  // a null QString is stored as '', not NULL
  EXPECT_EQ(q->optional_text(2), QString());
  EXPECT_FALSE(q->step());
  EXPECT_THROW(q->column_index("missing"), StoreError);
}

TEST_F(DatabaseTest, FailuresThrowWithSqliteMessage) {
  try {
    db_.prepare("SELECT * FROM missing_table");
    FAIL() << "prepared a statement on a missing table";
  } catch (const StoreError& e) {
    EXPECT_NE(std::string(e.what()).find("no such table"), std::string::npos) << e.what();
  }
  EXPECT_THROW(db_.exec("NOT SQL"), StoreError);
  // The statement has a single parameter, so index 2 is out of range and the bind itself throws,
  // before any step.
  EXPECT_THROW(db_.cached("SELECT ?1")->bind(2, 1), StoreError);
  db_.exec("CREATE TABLE u (v TEXT NOT NULL)");
  EXPECT_THROW(db_.cached("INSERT INTO u (v) VALUES (?1)")->bind_null(1).run(), StoreError);
  // The failed statement was reset: the cached copy works again.
  db_.cached("INSERT INTO u (v) VALUES (?1)")->bind(1, QStringLiteral("x")).run();
}

TEST_F(DatabaseTest, TransactionCommitsOrRollsBack) {
  {
    Transaction tx(db_);
    db_.exec("INSERT INTO t (n) VALUES (1)");
    EXPECT_TRUE(db_.in_transaction());
  }  // not committed
  EXPECT_FALSE(db_.in_transaction());
  EXPECT_EQ(count(), 0);

  try {
    Transaction tx(db_);
    db_.exec("INSERT INTO t (n) VALUES (1)");
    // The exception leaves the block without a commit, so the rollback has to come from the
    // destructor during unwinding.
    throw std::runtime_error("interrupted");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(count(), 0);

  {
    Transaction tx(db_);
    db_.exec("INSERT INTO t (n) VALUES (1)");
    tx.commit();
  }
  EXPECT_EQ(count(), 1);
}

TEST_F(DatabaseTest, NestedTransactionUndoesOnlyItsOwnWork) {
  {
    Transaction outer(db_);
    db_.exec("INSERT INTO t (n) VALUES (1)");
    {
      Transaction inner(db_);
      db_.exec("INSERT INTO t (n) VALUES (2)");
    }  // rolled back to its savepoint
    {
      Transaction inner(db_);
      db_.exec("INSERT INTO t (n) VALUES (3)");
      inner.commit();
    }
    EXPECT_TRUE(db_.in_transaction());
    outer.commit();
  }
  auto q = db_.cached("SELECT group_concat(n) FROM t");
  ASSERT_TRUE(q->step());
  // Row 2 went with the first inner transaction. Row 3 was committed by the second one but becomes
  // permanent only through outer.commit().
  EXPECT_EQ(q->text(0), QStringLiteral("1,3"));
}

TEST_F(DatabaseTest, CachedStatementsNestAndReleaseTheirLocks) {
  db_.exec("INSERT INTO t (n) VALUES (1); INSERT INTO t (n) VALUES (2)");
  const char* sql = "SELECT n FROM t ORDER BY n";
  int pairs = 0;
  {
    auto outer = db_.cached(sql);
    while (outer->step()) {
      auto inner = db_.cached(sql);  // same SQL while lent out: a private copy
      while (inner->step()) ++pairs;
    }
  }
  // Two rows outside times two rows inside. If both leases shared one statement, the inner loop
  // would use up the outer one's rows.
  EXPECT_EQ(pairs, 4);

  // A read left after its first row holds a shared lock until the lease ends.
  {
    auto q = db_.cached(sql);
    ASSERT_TRUE(q->step());
  }
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(path().toUtf8().constData(), &other), SQLITE_OK);
  // This connection sets no busy timeout, so a lock still held by db_ would make the statement
  // fail at once instead of waiting.
  EXPECT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE; COMMIT", nullptr, nullptr, nullptr), SQLITE_OK)
      << sqlite3_errmsg(other);
  sqlite3_close(other);
}

TEST_F(DatabaseTest, WaitsFiveSecondsForLocks) {
  auto q = db_.cached("PRAGMA busy_timeout");
  ASSERT_TRUE(q->step());
  EXPECT_EQ(q->int64(0), 5000);
}

}  // namespace
}  // namespace kwillo
