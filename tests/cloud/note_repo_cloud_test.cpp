/*
 * Checks how NoteRepo exchanges notes with the cloud: the JSON list it uploads, a download merge
 * in which the cloud wins, and a start-up merge that takes only newer notes. The merge tables seed
 * the notes table with plain SQL, pass parsed JSON to one merge, then read the table back as Row
 * values and compare it whole. A SQLite commit hook counts commits alongside, which shows whether
 * a merge ran as one transaction, wrote nothing or was rolled back. The last test sends notes
 * through a local test server into a second store.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "cloud/api_client.h"
#include "cloud/html_text.h"
#include "cloud/true_like.h"
#include "store/codec.h"
#include "store/database.h"
#include "store/note_repo.h"
#include "tests/cloud/test_server.h"
#include "tests/support/test_support.h"

namespace kwillo {
namespace {

using Json = nlohmann::ordered_json;

// A notes row with its body decoded (ids are left out: they follow the order).
struct Row {
  // The fields stand in the order of the column list in rows() and of the braces in live(), both
  // of which fill them by position.
  QString content;
  QString tag;
  qint64 created_at = 0;
  std::optional<QString> locked_hash;
  int is_deleted = 0;
  qint64 deleted_at = 0;
  int is_pinned = 0;
  qint64 updated_at = 0;
  // Compares every field, so an unexpected change to updated_at or deleted_at fails a test just as
  // a wrong body does.
  bool operator==(const Row&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Row;
// without it a failed comparison would print raw bytes.
void PrintTo(const Row& r, std::ostream* os) {
  *os << "{\"" << r.content.toStdString() << "\", " << r.tag.toStdString() << ", created " << r.created_at
      << ", lock " << (r.locked_hash ? r.locked_hash->toStdString() : "null") << ", deleted " << r.is_deleted
      << "@" << r.deleted_at << ", pin " << r.is_pinned << ", updated " << r.updated_at << "}";
}

// The default tag is also the one the merges give a new record whose tag is missing, null or of
// the wrong type, so expected rows can leave it out.
Row live(const char* content, qint64 created, qint64 updated, const char* tag = "随手") {
  return Row{QString::fromUtf8(content), QString::fromUtf8(tag), created, std::nullopt, 0, 0, 0, updated};
}

// The fixed deletion time 50 lets a test tell whether a merge kept the trashed state or reset it
// to 0.
Row trashed(const char* content, qint64 created, qint64 updated) {
  Row r = live(content, created, updated);
  r.is_deleted = 1;
  r.deleted_at = 50;
  return r;
}

class CloudMergeTest : public ::testing::Test {
 protected:
  // Relies on the member order: dir is built before repo, which opens a file in it, and is
  // destroyed after it.
  CloudMergeTest() : clock(5000), repo(dir.file(QStringLiteral("notes.db"))) {
    // The hook gets this as its context pointer. It is installed in the body, when commits is
    // already initialized.
    sqlite3_commit_hook(repo.database().handle(), &CloudMergeTest::on_commit, this);
  }
  // Removes the hook while the connection is still open, so no later commit can call back into a
  // fixture that is being destroyed.
  ~CloudMergeTest() override { sqlite3_commit_hook(repo.database().handle(), nullptr, nullptr); }

  static int on_commit(void* self) {
    ++static_cast<CloudMergeTest*>(self)->commits;
    // Zero lets the commit go on; any other value would make SQLite turn it into a rollback.
    return 0;
  }

  // Writes the row directly rather than through NoteRepo, so a test can choose updated_at, the
  // trash state and even two rows with one creation time. Each call commits and so raises the
  // counter.
  void add(const Row& r) {
    repo.database()
        .prepare(
            "INSERT INTO notes (content, tag, created_at, locked_hash, is_deleted, deleted_at, is_pinned,"
            " updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)")
        .bind(1, encrypt_content(r.content))
        .bind(2, r.tag)
        .bind(3, r.created_at)
        .bind(4, r.locked_hash)
        .bind(5, r.is_deleted)
        .bind(6, r.deleted_at)
        .bind(7, r.is_pinned)
        .bind(8, r.updated_at)
        .run();
  }

  std::vector<Row> rows() {
    // Reads trashed rows too, and in id order, so expected lists name the seeded rows first and
    // the inserted ones after them.
    Statement q = repo.database().prepare(
        "SELECT content, tag, created_at, locked_hash, is_deleted, deleted_at, is_pinned, updated_at"
        " FROM notes ORDER BY id");
    std::vector<Row> out;
    while (q.step()) {
      out.push_back(Row{decrypt_content(q.text(0)), q.text(1), q.int64(2), q.optional_text(3),
                        int(q.int64(4)), q.int64(5), int(q.int64(6)), q.int64(7)});
    }
    return out;
  }

  test::TempDataDir dir;
  test::FixedClock clock;
  NoteRepo repo;
  int commits = 0;
};

TEST_F(CloudMergeTest, UploadListHasTheCloudForm) {
  // The local edits take updated_at from this clock, not from the creation time passed to insert,
  // hence 9000 in the first two expected records.
  clock.set(9000);
  const qint64 a = repo.insert(QStringLiteral("A\nB & <c>"), QStringLiteral("工作"), std::nullopt, 1000);
  repo.insert(QString(), QStringLiteral("随手"), QStringLiteral("hash"), 2000);
  const qint64 gone = repo.insert(QStringLiteral("trashed"), QStringLiteral("随手"), std::nullopt, 3000);
  // The trashed note holds id 3, which is why the expected ids jump from 2 to 4.
  repo.delete_note(gone);
  repo.toggle_pin(a);
  repo.upsert_from_cloud(
      Json::parse(R"([{"createdAt":4000,"content":"<p>from the cloud</p>","tag":"想法"}])"));

  // The bodies are compared in encoded form, which needs encrypt_content to give the same string
  // each time for the same text.
  const Json expected = Json::array({
      Json{{"id", 1},
           {"content", encrypt_content(QStringLiteral("<p>A<br>B &amp; &lt;c&gt;</p>")).toStdString()},
           {"tag", "工作"},
           {"createdAt", 1000},
           {"lockedHash", nullptr},
           {"updatedAt", 9000},
           {"isDeleted", false},
           {"deletedAt", 0},
           {"isPinned", true}},
      // An empty body stays empty, without the prefix.
      Json{{"id", 2},
           {"content", ""},
           {"tag", "随手"},
           {"createdAt", 2000},
           {"lockedHash", "hash"},
           {"updatedAt", 9000},
           {"isDeleted", false},
           {"deletedAt", 0},
           {"isPinned", false}},
      // Inserted by the download merge with updated_at 0: updatedAt is createdAt.
      Json{{"id", 4},
           {"content", encrypt_content(QStringLiteral("<p>from the cloud</p>")).toStdString()},
           {"tag", "想法"},
           {"createdAt", 4000},
           {"lockedHash", nullptr},
           {"updatedAt", 4000},
           {"isDeleted", false},
           {"deletedAt", 0},
           {"isPinned", false}},
  });
  EXPECT_EQ(repo.to_cloud_list().dump(), expected.dump());  // dump compares the key order too
}

// Records match local rows by creation time, trashed rows included. A match takes the cloud's
// content and leaves the trash but keeps its updated_at; a new row gets updated_at 0.
TEST_F(CloudMergeTest, DownloadMergeCloudAlwaysWins) {
  struct Case {
    const char* name;
    std::vector<Row> local;
    std::string cloud;
    std::vector<Row> after;
  };
  Row locked_pinned = live("Hi\nthere", 100, 0, "工作");
  locked_pinned.locked_hash = QStringLiteral("h");
  locked_pinned.is_pinned = 1;
  // Expected result of a record with only snake-case keys: its null content becomes an empty body,
  // and the number 1 counts as pinned.
  Row fallback = live("", 200, 0);
  fallback.locked_hash = QStringLiteral("x");
  fallback.is_pinned = 1;

  // In "wrong types", 604.0 passes as a creation time but 600.5 and "600" do not. Content or a
  // lock hash of the wrong type drops the whole record (601 to 603), while a bad tag only falls
  // back to the default (605). In the twins case just the first row, "a", becomes "c".
  const std::vector<Case> cases = {
      {"new record",
       {},
       R"([{"createdAt":100,"content":"<p>Hi<br>there</p>","tag":"工作","lockedHash":"h","isPinned":true}])",
       {locked_pinned}},
      {"trashed twin comes back, its times kept",
       {trashed("old", 100, 70)},
       R"([{"createdAt":100,"updatedAt":1,"content":"<p>new</p>"}])",
       {live("new", 100, 70)}},
      {"older cloud time still wins",
       {live("local", 100, 900)},
       R"([{"createdAt":100,"updatedAt":5,"content":"cloud","tag":"想法"}])",
       {live("cloud", 100, 900, "想法")}},
      {"snake-case fallbacks",
       {},
       R"([{"created_at":200,"locked_hash":"x","is_pinned":1,"content":null}])",
       {fallback}},
      {"present camel-case keys win even when unset",
       {},
       R"([{"createdAt":0,"created_at":300},{"createdAt":null,"created_at":300},)"
       R"({"createdAt":310,"isPinned":false,"is_pinned":1,"lockedHash":null,"locked_hash":"x"}])",
       {live("", 310, 0)}},
      {"later record of one creation time wins",
       {},
       R"([{"createdAt":400,"content":"first"},{"createdAt":400,"content":"second","tag":"想法"}])",
       {live("second", 400, 0, "想法")}},
      {"only the lowest id of local twins",
       {live("a", 500, 1), live("b", 500, 2)},
       R"([{"createdAt":500,"content":"c"}])",
       {live("c", 500, 1), live("b", 500, 2)}},
      {"wrong types",
       {},
       R"([5,"x",null,{"createdAt":"600"},{"createdAt":600.5},{"createdAt":601,"content":5},)"
       R"({"createdAt":602,"content":["a"]},{"createdAt":603,"lockedHash":7},)"
       R"({"createdAt":604.0,"tag":null,"content":"t"},{"createdAt":605,"tag":5}])",
       {live("t", 604, 0), live("", 605, 0)}},
      {"encoded and plain bodies",
       {},
       (std::string(R"([{"createdAt":700,"content":")") +
        encrypt_content(QStringLiteral("<p>&lt;tag&gt; &amp;</p>")).toStdString() +
        R"("},{"createdAt":701,"content":"ENC:a"},{"createdAt":702,"content":"<p>&nbsp; x&#12288;</p>"}])"),
       {live("<tag> &", 700, 0), live("ENC:a", 701, 0), live("x", 702, 0)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    repo.database().exec("DELETE FROM notes");
    for (const Row& r : c.local) add(r);
    // Reset only now, because the DELETE and each add() have committed as well.
    commits = 0;
    repo.upsert_from_cloud(Json::parse(c.cloud));
    EXPECT_EQ(rows(), c.after);
    // One commit for the whole list, however many records it holds or skips.
    EXPECT_EQ(commits, 1);
  }
}

// A null or an object in place of the list counts as a list without records: the merge still
// commits once and leaves the rows alone.
TEST_F(CloudMergeTest, DownloadMergeCommitsEvenForNothing) {
  add(live("kept", 100, 1));
  for (const char* notes : {"[]", "null", "{}"}) {
    commits = 0;
    repo.upsert_from_cloud(Json::parse(notes));
    EXPECT_EQ(commits, 1) << notes;
    EXPECT_EQ(rows(), std::vector<Row>{live("kept", 100, 1)});
  }
}

// A live twin is replaced only if the cloud time is strictly greater. The cloud time is updatedAt,
// then updated_at, then createdAt; the local one is updated_at, or created_at when that is 0.
// Unlike the download merge, this one passes over trashed twins and stores the cloud time.
TEST_F(CloudMergeTest, StartupMergeOnlyTakesNewerNotes) {
  struct Case {
    const char* name;
    std::vector<Row> local;
    const char* cloud;
    bool changed;
    std::vector<Row> after;
  };
  // Worked example for the fallbacks: the local row (100, 0) counts as 100, so a cloud time of 101
  // replaces it and is stored. For the row at 200 the string "900" is no valid time, the cloud
  // time falls back to 200, and 200 against 200 keeps the local note.
  const std::vector<Case> cases = {
      {"local newer",
       {live("local", 100, 500)},
       R"([{"createdAt":100,"updatedAt":400,"content":"cloud"}])",
       false,
       {live("local", 100, 500)}},
      {"equal times keep the local note",
       {live("local", 100, 500)},
       R"([{"createdAt":100,"updatedAt":500,"content":"cloud"}])",
       false,
       {live("local", 100, 500)}},
      {"cloud newer",
       {live("local", 100, 500)},
       R"([{"createdAt":100,"updatedAt":600,"content":"cloud"}])",
       true,
       {live("cloud", 100, 600)}},
      {"local time falls back to created_at",
       {live("local", 100, 0)},
       R"([{"createdAt":100,"content":"cloud"}])",
       false,
       {live("local", 100, 0)}},
      {"cloud time falls back to updated_at, then createdAt",
       {live("local", 100, 0), live("other", 200, 0)},
       R"([{"createdAt":100,"updated_at":101,"content":"a"},{"createdAt":200,"updatedAt":"900","content":"b"}])",
       true,
       {live("a", 100, 101), live("other", 200, 0)}},
      {"trashed twin stays, a live copy arrives",
       {trashed("old", 100, 70)},
       R"([{"createdAt":100,"content":"cloud"}])",
       true,
       {trashed("old", 100, 70), live("cloud", 100, 100)}},
      {"second record compares with what the first left",
       {live("local", 100, 500)},
       R"([{"createdAt":100,"updatedAt":600,"content":"a"},{"createdAt":100,"updatedAt":550,"content":"b"},)"
       R"({"createdAt":300,"updatedAt":10,"content":"c"},{"createdAt":300,"updatedAt":20,"content":"d"}])",
       true,
       {live("a", 100, 600), live("d", 300, 20)}},
      {"only the lowest id of local twins",
       {live("a", 500, 1), live("b", 500, 2)},
       R"([{"createdAt":500,"updatedAt":700,"content":"c"}])",
       true,
       {live("c", 500, 700), live("b", 500, 2)}},
      {"records without a set creation time",
       {live("local", 100, 500)},
       R"([{"createdAt":0,"created_at":100,"updatedAt":900},{"content":"x"},{"createdAt":"100"}])",
       false,
       {live("local", 100, 500)}},
      {"empty list", {live("local", 100, 500)}, "[]", false, {live("local", 100, 500)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    repo.database().exec("DELETE FROM notes");
    for (const Row& r : c.local) add(r);
    commits = 0;
    EXPECT_EQ(repo.sync_from_cloud(Json::parse(c.cloud)), c.changed);
    EXPECT_EQ(rows(), c.after);
    // When nothing changes, no write is committed at all, in contrast to the download merge, which
    // commits even for an empty list.
    EXPECT_EQ(commits, c.changed ? 1 : 0);
  }
}

// A creation time with no local year 1-9999 cannot be exported (every export
// would fail on it), so both merges skip such a record like one of the wrong type.
TEST_F(CloudMergeTest, MergesSkipCreationTimesOutsideTheWritableYears) {
  // Times are in milliseconds. The two-day margins around the year limits exceed any time zone
  // offset, so the result does not depend on the zone the test runs in.
  constexpr qint64 DAY = 86'400'000;
  constexpr qint64 YEAR_1 = -62'135'596'800'000;
  constexpr qint64 YEAR_10000 = 253'402'300'800'000;
  // The value 9'000'000'000'000'000'000 still fits a signed 64-bit integer, so that record is
  // skipped for its range and not for its type.
  const Json cloud = Json::array({Json{{"createdAt", YEAR_10000 + 2 * DAY}, {"content", "year 10000"}},
                                  Json{{"createdAt", YEAR_1 - 2 * DAY}, {"content", "year 0"}},
                                  Json{{"createdAt", 9'000'000'000'000'000'000LL}, {"content", "far"}},
                                  Json{{"createdAt", YEAR_10000 - 2 * DAY}, {"content", "last year"}},
                                  Json{{"createdAt", YEAR_1 + 2 * DAY}, {"content", "first year"}}});
  const std::vector<Row> kept = {live("last year", YEAR_10000 - 2 * DAY, 0),
                                 live("first year", YEAR_1 + 2 * DAY, 0)};
  repo.upsert_from_cloud(cloud);
  EXPECT_EQ(rows(), kept);

  // Emptied so that the start-up merge inserts the records itself instead of comparing them with
  // those just stored.
  repo.database().exec("DELETE FROM notes");
  EXPECT_TRUE(repo.sync_from_cloud(cloud));
  std::vector<Row> synced = kept;
  for (Row& r : synced) r.updated_at = r.created_at;  // the start-up merge stamps the cloud time
  EXPECT_EQ(rows(), synced);
}

// A failing write undoes the whole merge: nothing is half-applied.
TEST_F(CloudMergeTest, MergeIsAllOrNothing) {
  add(live("local", 100, 500));
  // The trigger refuses only the insert for 999. The record for 100 comes first and updates an
  // existing row, so there is already a change to undo when the failure strikes.
  repo.database().exec(
      "CREATE TRIGGER refuse BEFORE INSERT ON notes WHEN NEW.created_at = 999 BEGIN SELECT RAISE(ABORT, "
      "'no'); END");
  const Json cloud =
      Json::parse(R"([{"createdAt":100,"updatedAt":600,"content":"a"},{"createdAt":999,"content":"b"}])");
  commits = 0;
  EXPECT_THROW(repo.upsert_from_cloud(cloud), StoreError);
  EXPECT_THROW(repo.sync_from_cloud(cloud), StoreError);
  EXPECT_EQ(rows(), std::vector<Row>{live("local", 100, 500)});
  // SQLite does not call the commit hook on a rollback, so the count stays at 0 after both failed
  // merges.
  EXPECT_EQ(commits, 0);
}

// Up through the service and down into another store: the notes arrive whole.
TEST_F(CloudMergeTest, NotesTravelThroughTheService) {
  test::TestSyncServer server;
  const QString token = QString::fromStdString(server.add_account("alice", "pw"));
  // Points the client at the local server for the whole process, so it has to be undone before the
  // test ends.
  set_base_url_for_tests(server.base_url());
  repo.insert(QStringLiteral("第一行\n第二行 & <标签>"), QStringLiteral("工作"), sha256(QStringLiteral("pw")),
              1000);
  const qint64 pinned = repo.insert(QStringLiteral("📌 pinned"), QStringLiteral("想法"), std::nullopt, 2000);
  repo.toggle_pin(pinned);
  EXPECT_TRUE(is_true_like(ApiClient::upload(token, repo.to_cloud_list()), "ok"));
  const ResultRecord down = ApiClient::download(token);
  // Restored before the first ASSERT, which would leave the test early and let the address leak
  // into later tests.
  set_base_url_for_tests({});
  ASSERT_TRUE(is_true_like(down, "ok"));

  NoteRepo other(dir.file(QStringLiteral("other.db")));
  other.upsert_from_cloud(down["notes"]);
  const std::vector<Note> mine = repo.get_all();
  const std::vector<Note> theirs = other.get_all();
  // An ASSERT, because the loop below indexes both lists with the same i.
  ASSERT_EQ(theirs.size(), mine.size());
  // Leaves updated_at out: the download merge inserts with 0, while the local notes carry the
  // clock's 5000.
  for (std::size_t i = 0; i < mine.size(); ++i) {
    EXPECT_EQ(theirs[i].content, mine[i].content);
    EXPECT_EQ(theirs[i].tag, mine[i].tag);
    EXPECT_EQ(theirs[i].created_at, mine[i].created_at);
    EXPECT_EQ(theirs[i].locked_hash, mine[i].locked_hash);
    EXPECT_EQ(theirs[i].is_pinned, mine[i].is_pinned);
  }
}

}  // namespace
}  // namespace kwillo
