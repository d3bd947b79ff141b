// The listing the store keeps in memory: it must read exactly what the
// database holds after every kind of change, from this store or from another
// connection, in the same order as a read straight from the database.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QRandomGenerator>
#include <functional>
#include <nlohmann/json.hpp>

#include "app/constants.h"
#include "app/paths.h"
#include "store/codec.h"
#include "store/database.h"
#include "store/note_repo.h"
#include "store/text_search.h"
#include "tests/support/test_support.h"

namespace kwillo {
namespace {

using test::FixedClock;
using test::local_ms;
using test::TempDataDir;

// Another connection, as kwillo-cli or an older version of the program holds one.
class OtherConnection {
 public:
  explicit OtherConnection(const QString& path) {
    if (sqlite3_open(path.toUtf8().constData(), &db_) != SQLITE_OK) throw std::runtime_error("open failed");
  }
  ~OtherConnection() { sqlite3_close(db_); }
  void exec(const std::string& sql) {
    char* error = nullptr;
    // SQLite allocates the error text, so it is copied into a std::string first and then released
    // with sqlite3_free, before the throw leaves the function.
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
      const std::string message = error ? error : "?";
      sqlite3_free(error);
      throw std::runtime_error(message);
    }
  }
  // One text value of the first row.
  QByteArray value(const std::string& sql, int column = 0) {
    // A statement that fails to prepare leaves st null and yields no row, so a bad query gives the
    // same empty array as a query without rows. An SQL NULL comes back as the word "NULL", which
    // keeps it apart from both.
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr);
    QByteArray out;
    if (sqlite3_step(st) == SQLITE_ROW) {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, column));
      out = text ? QByteArray(text) : QByteArray("NULL");
    }
    sqlite3_finalize(st);
    return out;
  }
  // The values are pasted straight into the SQL text, so stored and tag must not contain a single
  // quote. The body is written exactly as given; callers that want it encoded do that first.
  void insert(qint64 created, const QByteArray& stored, const char* tag = "随手") {
    exec("INSERT INTO notes (content, tag, created_at) VALUES ('" + stored.toStdString() + "', '" + tag +
         "', " + std::to_string(created) + ")");
  }

 private:
  sqlite3* db_ = nullptr;
};

// Puts each note on a line of its own, in the order given, so comparing two strings checks fields
// and order at once and a failure shows the rows that differ. The pin and lock marks appear only
// when set.
std::string describe(const std::vector<Note>& notes) {
  std::string out;
  for (const Note& n : notes) {
    out += std::to_string(n.id) + ":" + n.content.toStdString() + "/" + n.tag.toStdString() + "/" +
           std::to_string(n.created_at) + (n.pinned() ? "/pin" : "") + (n.locked() ? "/lock" : "") + "/" +
           std::to_string(n.updated_at) + "/" + std::to_string(n.deleted_at) + "\n";
  }
  return out;
}

class ListingTest : public ::testing::Test {
 protected:
  // Every query and tag the list could ask for agrees with a read straight
  // from the database, through get_all, get_first and a stepwise search.
  void expect_fresh(const std::string& after) {
    SCOPED_TRACE(after);
    const QString queries[] = {QString(), QStringLiteral("会议"), QStringLiteral("note"),
                               QStringLiteral(" 😀 ")};
    const QString tags[] = {ALL_TAGS, QStringLiteral("工作"), QStringLiteral("随手")};
    for (const QString& q : queries) {
      for (const QString& tag : tags) {
        // The uncached read is the yardstick. It is taken anew for each pair of query and tag, so
        // a stale in-memory listing cannot agree with it by chance of an earlier result.
        const std::vector<Note> truth = repo_->get_all_uncached(q, tag);
        ASSERT_EQ(describe(repo_->get_all(q, tag)), describe(truth))
            << q.toStdString() << " " << tag.toStdString();
        const std::vector<Note> first = repo_->get_first(2, q, tag);
        // The truth may hold fewer than two rows, so the end of the expected range is capped: with
        // one match, get_first(2) must return that one.
        ASSERT_EQ(describe(first),
                  describe({truth.begin(), truth.begin() + std::min<size_t>(2, truth.size())}));
      }
    }
  }

  // Members are built from top to bottom, so the data directory and the fixed clock are in place
  // before the store is opened, and the store is destroyed before either of them.
  TempDataDir dir_;
  FixedClock clock_{local_ms(2024, 5, 15, 12, 0)};
  std::unique_ptr<NoteRepo> repo_ = std::make_unique<NoteRepo>();
};

TEST_F(ListingTest, EveryWriteOfTheStoreIsSeenAtTheNextRead) {
  const qint64 a = repo_->insert(QStringLiteral("会议 note 😀"), QStringLiteral("工作"), std::nullopt, 3000);
  const qint64 b = repo_->insert(QStringLiteral("买菜"), QStringLiteral("随手"), std::nullopt, 2000);
  const qint64 c =
      repo_->insert(QStringLiteral("note"), QStringLiteral("工作"), std::nullopt, 3000);  // a tie
  expect_fresh("start");
  // From here on the steps exercise the upkeep of a listing that is already in memory, not its
  // first load.
  ASSERT_TRUE(repo_->listing_loaded());

  // The steps build on each other and cannot be reordered freely. For example, "restore" needs the
  // note trashed earlier, and "empty trash" removes only c, because "restore all" has just brought
  // a and b back.
  const std::pair<const char*, std::function<void()>> steps[] = {
      {"insert",
       [&] { repo_->insert(QStringLiteral("新会议"), QStringLiteral("随手"), std::nullopt, 2500); }},
      {"edit", [&] { repo_->update(b, QStringLiteral("会议改了"), QStringLiteral("工作"), std::nullopt); }},
      {"lock",
       [&] { repo_->update(a, QStringLiteral("会议 note 😀"), QStringLiteral("工作"), QString(64, 'a')); }},
      {"pin", [&] { repo_->toggle_pin(c); }},
      {"unpin", [&] { repo_->toggle_pin(c); }},
      {"trash", [&] { repo_->delete_note(a); }},
      {"pin in the trash", [&] { repo_->toggle_pin(a); }},
      {"edit in the trash",
       [&] { repo_->update(a, QStringLiteral("会议 trash"), QStringLiteral("工作"), std::nullopt); }},
      {"restore", [&] { repo_->restore(a); }},
      {"trash two", [&] { repo_->delete_note(a), repo_->delete_note(b); }},
      {"restore all", [&] { repo_->restore_all(); }},
      {"trash again", [&] { repo_->delete_note(c); }},
      {"empty trash", [&] { repo_->empty_trash(); }},
      {"delete for good", [&] { repo_->permanent_delete(b); }},
      {"no such note",
       [&] { repo_->update(999, QStringLiteral("x"), QStringLiteral("工作"), std::nullopt); }},
      {"many inserts",
       [&] {
         // The times run from 1000 to 1006 and repeat, which gives seven groups of ties. The raw
         // UPDATE in the next step then changes the fourteen notes at 1003 (i = 3, 10, ... 94).
         for (int i = 0; i < 100; ++i)
           repo_->insert(QStringLiteral("note %1").arg(i), QStringLiteral("工作"), std::nullopt,
                         1000 + i % 7);
       }},
      {"raw write through the same connection",
       [&] { repo_->database().exec("UPDATE notes SET tag = '随手' WHERE created_at = 1003"); }},
      {"cloud merge",
       [&] {
         // One entry carries the time of note a, which is still stored at 3000; the other, at 7,
         // is older than everything else and so belongs at the end of the list.
         repo_->upsert_from_cloud(nlohmann::ordered_json::parse(
             R"([{"createdAt": 3000, "content": "ENC:", "tag": "工作"}, {"createdAt": 7, "content": "", "tag": "随手"}])"));
       }},
  };
  for (const auto& [name, step] : steps) {
    // Moving the clock first gives each step its own time, so a time stamp left over from an
    // earlier step shows up as a difference in describe().
    clock_.advance(1000);
    step();
    expect_fresh(name);
  }
}

TEST_F(ListingTest, OtherConnectionsCommitsAreSeenAtTheNextRead) {
  repo_->insert(QStringLiteral("会议 note"), QStringLiteral("工作"), std::nullopt, 3000);
  const qint64 b = repo_->insert(QStringLiteral("买菜"), QStringLiteral("随手"), std::nullopt, 2000);
  expect_fresh("start");

  // The companion program: a store of its own on the same file.
  NoteRepo companion(DB_PATH());
  // The write goes through a second store, so repo_ gets no call that could tell it about the
  // change and has to notice the commit in the file.
  companion.insert(QStringLiteral("cli 会议"), QStringLiteral("随手"), std::nullopt, 2500);
  expect_fresh("companion insert");
  companion.update(b, QStringLiteral("会议 from cli"), QStringLiteral("工作"), std::nullopt);
  expect_fresh("companion edit");
  companion.toggle_pin(b);
  expect_fresh("companion pin");
  companion.delete_note(b);
  expect_fresh("companion trash");

  // An older version writing plain bodies, pins and locks with its own SQL.
  OtherConnection old(DB_PATH());
  old.insert(4000, "plain 会议 note from an old version");
  expect_fresh("plain insert");
  old.exec("UPDATE notes SET is_pinned = 1, locked_hash = 'abc' WHERE created_at = 3000");
  expect_fresh("pin and lock");
  old.exec("UPDATE notes SET is_deleted = 0, deleted_at = 0");
  expect_fresh("restore");
  // Only the body changes here; the statement leaves the row count and the other columns alone, so
  // none of those could reveal the change.
  old.exec("UPDATE notes SET content = '" + encrypt_content_utf8("会议 😀 note").toStdString() +
           "' WHERE created_at = 2000");
  expect_fresh("body changed");
  old.exec("DELETE FROM notes WHERE created_at = 2500");
  expect_fresh("deleted");
}

TEST_F(ListingTest, AResultKeepsItsSnapshotWhileNewReadsSeeChanges) {
  for (int i = 0; i < 5; ++i)
    repo_->insert(QStringLiteral("note %1").arg(i), QStringLiteral("工作"), std::nullopt, 1000 + i);
  // The order is newest first, so fetch(2) holds notes 4 and 3, with three more matches still to
  // come.
  ListingResult before = repo_->search(QStringLiteral("note"));
  before.fetch(2);
  ASSERT_EQ(before.size(), 2u);
  EXPECT_FALSE(before.complete());
  // Row 0 is note 4, which the older result has already handed out, and the insert after it sorts
  // ahead of everything. Neither may disturb that result: it still ends with five rows starting at
  // note 4, while a new read has note new, then 3, 2, 1 and 0.
  repo_->delete_note(repo_->get_all()[0].id);
  repo_->insert(QStringLiteral("note new"), QStringLiteral("工作"), std::nullopt, 9000);
  // The older result goes on from where it stopped, on what it saw.
  EXPECT_EQ(before.fetch_all(), 5u);
  EXPECT_TRUE(before.complete());
  EXPECT_EQ(before[0].content, QStringLiteral("note 4"));
  const std::vector<Note> now = repo_->get_all(QStringLiteral("note"));
  ASSERT_EQ(now.size(), 5u);
  EXPECT_EQ(now[0].content, QStringLiteral("note new"));
  EXPECT_EQ(now[1].content, QStringLiteral("note 3"));
}

TEST_F(ListingTest, WritesOfATransactionThatRollsBackAreNotListed) {
  const qint64 kept = repo_->insert(QStringLiteral("kept"), QStringLiteral("工作"), std::nullopt, 1000);
  expect_fresh("start");
  {
    Transaction outer(repo_->database());
    repo_->insert(QStringLiteral("gone"), QStringLiteral("工作"), std::nullopt, 2000);
    repo_->toggle_pin(kept);
    // This read sees the uncommitted rows. They must not stay in the listing afterwards, or the
    // checks after the rollback would still find the second note and the pin.
    EXPECT_EQ(repo_->get_all().size(), 2u);  // read inside the transaction: its own rows
  }                                          // rolled back
  expect_fresh("rolled back");
  EXPECT_EQ(repo_->get_all().size(), 1u);
  EXPECT_FALSE(repo_->get_all()[0].pinned());
}

TEST_F(ListingTest, ReadsFailAsBeforeWhileAnotherConnectionLocksTheFile) {
  repo_->insert(QStringLiteral("kept"), QStringLiteral("工作"), std::nullopt, 1000);
  expect_fresh("start");
  // Shortens the wait for a lock, because the reads below are meant to run into it and each would
  // otherwise hold up the run for the full timeout.
  repo_->database().set_busy_timeout(100);
  OtherConnection other(DB_PATH());
  other.exec("BEGIN EXCLUSIVE");
  // The listing is already in memory at this point, yet the read must throw instead of answering
  // from a copy it cannot check against the file.
  EXPECT_THROW(repo_->get_all(), StoreError);
  EXPECT_THROW(repo_->search(), StoreError);
  other.exec("ROLLBACK");
  EXPECT_EQ(repo_->get_all().size(), 1u);
}

// Enough notes that the search runs on several threads and the load works
// in several chunks; undecodable and legacy bodies among them.
TEST_F(ListingTest, LongListsMatchInOrderStepByStep) {
  OtherConnection raw(DB_PATH());
  // One transaction around all the inserts avoids a separate commit for each of the 12000 rows.
  raw.exec("BEGIN");
  // The fixed seed gives the same times, and so the same ties, on each run.
  QRandomGenerator random(7);
  for (int i = 0; i < 12000; ++i) {
    QString body = QStringLiteral("第%1条 note").arg(i);
    if (i % 37 == 0) body += QStringLiteral(" 季度复盘 😀");
    QByteArray stored = encrypt_content_utf8(body.toUtf8());
    // The order of these two overrides matters at i = 0, which meets both conditions and ends up
    // as plain text. That leaves eleven bodies starting with "ENC:%" (1001, 2002, ... 11011),
    // three of them tagged 随手.
    if (i % 1001 == 0) stored = "ENC:%%% 季度复盘";  // does not decode: shown and searched as stored
    if (i % 1999 == 0) stored = QStringLiteral("plain 季度复盘 %1").arg(i).toUtf8();
    // Many equal times: ties keep id order.
    raw.insert(1'700'000'000'000 + random.bounded(500), stored, i % 3 ? "工作" : "随手");
  }
  raw.exec("UPDATE notes SET is_pinned = 1 WHERE id % 97 = 0");
  raw.exec("COMMIT");

  for (const QString& tag : {ALL_TAGS, QStringLiteral("随手")}) {
    for (const QString& query :
         {QString(), QStringLiteral("季度复盘"), QStringLiteral("note"), QStringLiteral("ENC:%")}) {
      SCOPED_TRACE(query.toStdString() + " " + tag.toStdString());
      const std::vector<Note> truth = repo_->get_all_uncached(query, tag);
      ListingResult result = repo_->search(query, tag);
      // Steps of every size the list could take, then the rest.
      for (size_t want : {size_t(1), size_t(30), size_t(31), size_t(500), size_t(9000)}) {
        // The argument is the total wanted, not an addition: asking for 31 after 30 adds one row.
        // Once the matches run out the count stays put, so with eleven matches fetch(30) and
        // fetch(9000) both return 11.
        EXPECT_EQ(result.fetch(want), std::min(want, truth.size()));
        // Starts again from row 0 after each step, since rows already handed out must not move
        // when more are added.
        for (size_t i = 0; i < result.size(); ++i) ASSERT_EQ(result[i].id, truth[i].id) << i;
      }
      result.fetch_all();
      ASSERT_EQ(describe(result.notes()), describe(truth));
    }
  }
}

TEST_F(ListingTest, FirstCardsBeforeTheListingIsLoaded) {
  OtherConnection raw(DB_PATH());
  for (int i = 0; i < 50; ++i)
    raw.insert(1000 + i % 10, encrypt_content_utf8(QByteArray::number(i)), i % 2 ? "工作" : "随手");
  // Ids start at 1, so id 7 is i = 6 with tag 随手 and id 40 is i = 39 with tag 工作. Under 工作 just
  // one of the two pins may show up.
  raw.exec("UPDATE notes SET is_pinned = 1 WHERE id IN (7, 40)");
  // A new store is needed because its listing must not have been loaded by any earlier read.
  NoteRepo fresh(DB_PATH());
  for (const QString& tag : {ALL_TAGS, QString(), QStringLiteral("工作")}) {
    const std::vector<Note> first = fresh.get_first(30, QString(), tag);
    EXPECT_FALSE(fresh.listing_loaded());  // only those rows were read
    const std::vector<Note> all = fresh.get_all_uncached(QString(), tag);
    // 工作 covers 25 of the 50 notes, fewer than the 30 asked for, so the expected range is capped
    // there.
    EXPECT_EQ(describe(first), describe({all.begin(), all.begin() + std::min<size_t>(30, all.size())}));
  }
  fresh.load_listing();
  EXPECT_TRUE(fresh.listing_loaded());
  // A query of one blank must filter nothing out. The bodies are bare numbers without a space, so
  // searching for it literally would find no note at all.
  EXPECT_EQ(describe(fresh.get_first(30)), describe(fresh.get_first(30, QStringLiteral(" "))));
}

TEST(ListingSchema, OldDatabasesGainTheIndexesAndTheLegacyCheckUsesOne) {
  TempDataDir dir;
  {
    OtherConnection old(DB_PATH());
    // A notes table without any index and with a plain body, as the store would find it in an old
    // file. The block closes this connection before the store opens the same file.
    old.exec(
        "CREATE TABLE notes (id INTEGER PRIMARY KEY AUTOINCREMENT, content TEXT NOT NULL,"
        " tag TEXT NOT NULL DEFAULT '随手', created_at INTEGER NOT NULL, locked_hash TEXT DEFAULT NULL,"
        " is_deleted INTEGER NOT NULL DEFAULT 0, deleted_at INTEGER NOT NULL DEFAULT 0,"
        " is_pinned INTEGER NOT NULL DEFAULT 0)");
    old.insert(1, "plain at first");
  }
  {
    // Constructing the store does the whole upgrade: it adds both indexes and encodes the plain
    // body, while get_by_id() still returns the readable text.
    NoteRepo repo;
    EXPECT_EQ(repo.get_by_id(1)->content, QStringLiteral("plain at first"));
  }
  OtherConnection raw(DB_PATH());
  EXPECT_EQ(
      raw.value("SELECT group_concat(name, ',') FROM (SELECT name FROM sqlite_master WHERE type = 'index'"
                " ORDER BY name)"),
      "notes_listing,notes_plain_body");
  EXPECT_TRUE(raw.value("SELECT content FROM notes WHERE id = 1").startsWith("ENC:"));
  // The legacy-body step reads the plain-body index, not the table, and the
  // first cards come from the listing index without a sort.
  EXPECT_EQ(raw.value("EXPLAIN QUERY PLAN SELECT id, content FROM notes"
                      " WHERE content != '' AND lower(substr(content, 1, 4)) != 'enc:'",
                      3),
            "SCAN notes USING INDEX notes_plain_body");
  // Column 3 of EXPLAIN QUERY PLAN is the readable description of the step, so the comparison is
  // with SQLite's own wording.
  EXPECT_EQ(raw.value("EXPLAIN QUERY PLAN SELECT * FROM notes WHERE is_deleted = 0"
                      " ORDER BY is_pinned DESC, created_at DESC, id LIMIT 30",
                      3),
            "SEARCH notes USING INDEX notes_listing (is_deleted=?)");

  // An older version goes on writing plain bodies: the next start encodes them.
  raw.insert(2, "written later by an old version");
  // The condition lowers the first four characters before comparing, so a prefix in either case
  // counts as encoded and this row is left alone.
  raw.insert(3, "enc:lower case stays plain");
  raw.exec("UPDATE notes SET content = '' WHERE id = 1");
  // Of the three rows only id 2 qualifies: id 1 is now empty and id 3 has the prefix. INDEXED BY
  // makes SQLite refuse the statement if it cannot use that index, in which case value() would
  // return nothing instead of "1".
  EXPECT_EQ(raw.value("SELECT count(*) FROM notes INDEXED BY notes_plain_body"
                      " WHERE content != '' AND lower(substr(content, 1, 4)) != 'enc:'"),
            "1");
  {
    NoteRepo again;
    EXPECT_EQ(again.get_by_id(2)->content, QStringLiteral("written later by an old version"));
  }
  EXPECT_TRUE(raw.value("SELECT content FROM notes WHERE id = 2").startsWith("ENC:"));
  EXPECT_EQ(raw.value("SELECT content FROM notes WHERE id = 3"), "enc:lower case stays plain");
  EXPECT_EQ(raw.value("SELECT content FROM notes WHERE id = 1"), "");
  EXPECT_EQ(raw.value("SELECT count(*) FROM notes INDEXED BY notes_plain_body"
                      " WHERE content != '' AND lower(substr(content, 1, 4)) != 'enc:'"),
            "0");
  // The integrity check also compares the indexes with the table, so an entry left behind when a
  // body was encoded or emptied would be reported.
  EXPECT_EQ(raw.value("PRAGMA integrity_check"), "ok");
}

TEST_F(ListingTest, WithoutItsIndexesTheListingReadsTheSame) {
  for (int i = 0; i < 40; ++i)
    repo_->insert(QStringLiteral("会议 %1").arg(i), i % 2 ? QStringLiteral("工作") : FALLBACK_TAG,
                  std::nullopt, 1000 + i % 6);
  expect_fresh("with the indexes");
  // The temporary connection lives only for this statement and is closed before the next read.
  // repo_ stays open across the schema change, so its queries must go on working without either
  // index.
  OtherConnection(DB_PATH()).exec("DROP INDEX notes_listing; DROP INDEX notes_plain_body");
  expect_fresh("without them");
  NoteRepo fresh(DB_PATH());  // the start makes them again
  EXPECT_EQ(OtherConnection(DB_PATH()).value("SELECT count(*) FROM sqlite_master WHERE type = 'index'"), "2");
}

TEST(TextSearch, AgreesWithQtOnEveryAlignment) {
  QRandomGenerator random(3);
  // The two halves of 😀 are separate entries, so the random strings also contain lone and reversed
  // surrogates. The search must therefore match single UTF-16 units, as QString::contains does.
  const char16_t alphabet[] = {u'a', u'b', u'季', u'度', 0xD83D, 0xDE00, u' '};
  for (int round = 0; round < 3000; ++round) {
    QString haystack, needle;
    // bounded() excludes its limit, so the haystack has 0 to 79 units and the needle 1 to 4. Empty
    // haystacks and needles longer than the haystack both occur.
    const int n = random.bounded(80), k = 1 + random.bounded(4);
    for (int i = 0; i < n; ++i) haystack += QChar(alphabet[random.bounded(7)]);
    for (int i = 0; i < k; ++i) needle += QChar(alphabet[random.bounded(7)]);
    ASSERT_EQ(TextSearch(needle).found_in(haystack), haystack.contains(needle))
        << haystack.toStdString() << " / " << needle.toStdString();
  }
  EXPECT_TRUE(TextSearch(QString()).found_in(QString()));
  EXPECT_FALSE(TextSearch(QStringLiteral("a")).found_in(QString()));
  // The emoji takes units 100 and 101 of 102, so a match must be found right up to the last unit,
  // while "😀x" would need one unit more than there is.
  const QString long_text = QString(100, u'x') + QStringLiteral("😀");
  EXPECT_TRUE(TextSearch(QStringLiteral("😀")).found_in(long_text));
  EXPECT_TRUE(TextSearch(QStringLiteral("x😀")).found_in(long_text));
  EXPECT_FALSE(TextSearch(QStringLiteral("😀x")).found_in(long_text));
}

}  // namespace
}  // namespace kwillo
