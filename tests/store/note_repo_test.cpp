// Runs with TZ=Europe/Berlin (see CMakeLists.txt): the daily counts depend on
// local midnights and daylight saving time.
#include "store/note_repo.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QDir>
#include <QElapsedTimer>
#include <set>

#include "app/paths.h"
#include "store/codec.h"
#include "store/database.h"
#include "tests/support/test_support.h"

namespace kwillo {
namespace {

using test::FixedClock;
using test::local_ms;
using test::TempDataDir;

// A second connection through the C API, as another process would hold one.
class RawDb {
 public:
  // sqlite3_open creates a missing file, so a test can build its own database here before a
  // NoteRepo opens it.
  explicit RawDb(const QString& path) {
    if (sqlite3_open(path.toUtf8().constData(), &db_) != SQLITE_OK) throw std::runtime_error("open failed");
  }
  ~RawDb() { sqlite3_close(db_); }
  // Runs each statement in sql, so "BEGIN; SELECT count(*) FROM notes" works as one call. A
  // failure becomes an exception, which stops a test whose setup did not work.
  void exec(const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) != SQLITE_OK) {
      // The message belongs to SQLite, so it is copied before sqlite3_free releases it.
      const std::string message = error ? error : "?";
      sqlite3_free(error);
      throw std::runtime_error(message);
    }
  }
  // Stores content byte for byte, bypassing the repo's encoding, so tests can plant plain, encoded
  // or broken bodies. The four named columns exist in the old table as well as the current one.
  // created_at is 1000 * id, so id 3 gets 3000 and a higher id is a newer note.
  void insert_body(qint64 id, const QByteArray& content) {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db_, "INSERT INTO notes (id, content, tag, created_at) VALUES (?, ?, '随手', ?)", -1,
                       &st, nullptr);
    sqlite3_bind_int64(st, 1, id);
    // With an explicit length, bytes that are not valid UTF-8 go in untouched. An empty body is
    // bound as empty text rather than NULL, which the NOT NULL column would refuse.
    sqlite3_bind_text(st, 2, content.constData(), int(content.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int64(st, 3, 1000 * id);
    const int rc = sqlite3_step(st);
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db_));
  }
  // Every row as "id|content|tag|created_at|locked_hash|is_deleted|deleted_at|is_pinned|updated_at".
  std::vector<QByteArray> rows(const char* sql = "SELECT * FROM notes ORDER BY id") {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db_, sql, -1, &st, nullptr);
    std::vector<QByteArray> out;
    while (sqlite3_step(st) == SQLITE_ROW) {
      QByteArray row;
      for (int i = 0; i < sqlite3_column_count(st); ++i) {
        if (i) row += '|';
        // SQL NULL comes back as a null pointer and is spelled "NULL", which keeps it apart from
        // empty text.
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
        row += text ? QByteArray(text, sqlite3_column_bytes(st, i)) : QByteArray("NULL");
      }
      out.push_back(row);
    }
    sqlite3_finalize(st);
    return out;
  }
  // Selecting a single column means the row has no separator and is the body itself. "<missing>"
  // tells an absent row from an empty body.
  QByteArray content(qint64 id) {
    const std::string sql = "SELECT content FROM notes WHERE id = " + std::to_string(id);
    const auto r = rows(sql.c_str());
    return r.empty() ? QByteArray("<missing>") : r.front();
  }

 private:
  sqlite3* db_ = nullptr;
};

// Keeps the order of the notes, so comparing the result also checks the listing order.
std::vector<qint64> ids(const std::vector<Note>& notes) {
  std::vector<qint64> out;
  for (const Note& n : notes) out.push_back(n.id);
  return out;
}

// Members are built in declaration order, and the tests rely on it: the data folder must be set
// before DB_PATH() is used, and the repo creates the table before raw_ opens the same file.
// Destruction runs backwards, so both connections close before the folder goes away.
class NoteRepoTest : public ::testing::Test {
 protected:
  TempDataDir dir_;
  FixedClock clock_{local_ms(2024, 5, 15, 12, 0)};
  std::unique_ptr<NoteRepo> repo_ = std::make_unique<NoteRepo>();
  RawDb raw_{DB_PATH()};
};

TEST(NoteRepoOpen, CreatesDataFolderAndTableWithNineColumns) {
  TempDataDir dir;
  // Replaces the folder set by dir with a nested one that does not exist yet; dir's destructor
  // still resets the setting afterwards.
  set_data_dir(dir.file("not/yet/there"));
  NoteRepo repo;
  ASSERT_TRUE(QFileInfo::exists(dir.file("not/yet/there/notes.db")));
  RawDb raw(DB_PATH());
  // name|type|notnull|default|pk
  const std::vector<QByteArray> expected = {
      "id|INTEGER|0|NULL|1",         "content|TEXT|1|NULL|0",     "tag|TEXT|1|'随手'|0",
      "created_at|INTEGER|1|NULL|0", "locked_hash|TEXT|0|NULL|0", "is_deleted|INTEGER|1|0|0",
      "deleted_at|INTEGER|1|0|0",    "is_pinned|INTEGER|1|0|0",   "updated_at|INTEGER|1|0|0"};
  // "notnull" is quoted because NOTNULL is an SQL keyword. The id row shows 0 there, since a
  // primary key is not reported as NOT NULL unless it is declared so.
  EXPECT_EQ(raw.rows("SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info('notes')"),
            expected);
  // SQLite creates the sqlite_sequence table when a table with AUTOINCREMENT is created, so its
  // presence stands for that keyword, which table_info does not report.
  EXPECT_EQ(raw.rows("SELECT count(*) FROM sqlite_master WHERE name = 'sqlite_sequence'"),
            std::vector<QByteArray>{"1"});  // AUTOINCREMENT
}

// 4096 bytes of 'x' lack the SQLite file header. The open must fail with StoreError and must not
// replace the file with a new database.
TEST(NoteRepoOpen, RefusesAFileThatIsNotADatabase) {
  TempDataDir dir;
  const QByteArray junk(4096, 'x');
  test::write_file(DB_PATH(), junk);
  EXPECT_THROW(NoteRepo{}, StoreError);
  EXPECT_EQ(test::read_file(DB_PATH()), junk);  // left as it was
}

// The old table has no updated_at column. The first open must add it with 0 and encode the plain
// bodies of rows 1 and 5, the trashed one included, while rows 2 to 4 keep their bytes. A second
// open must change nothing.
TEST(NoteRepoOpen, UpgradesAnOldTableWithPlainBodies) {
  TempDataDir dir;
  const QByteArray already = encrypt_content_utf8("已加密");
  {
    // The inner scope closes this connection before the repo opens the file for the upgrade.
    RawDb old(DB_PATH());
    old.exec(
        "CREATE TABLE notes (id INTEGER PRIMARY KEY AUTOINCREMENT, content TEXT NOT NULL,"
        " tag TEXT NOT NULL DEFAULT '随手', created_at INTEGER NOT NULL, locked_hash TEXT DEFAULT NULL,"
        " is_deleted INTEGER NOT NULL DEFAULT 0, deleted_at INTEGER NOT NULL DEFAULT 0,"
        " is_pinned INTEGER NOT NULL DEFAULT 0)");
    old.insert_body(1, "第一条笔记\n第二行 😀");
    old.insert_body(2, "enc:lower-case prefix stays plain");
    old.insert_body(3, "");
    old.insert_body(4, already);
    old.insert_body(5, "in the trash");
    old.exec("UPDATE notes SET is_deleted = 1, deleted_at = 7 WHERE id = 5");
  }
  std::vector<QByteArray> after_first;
  {
    NoteRepo repo;
    RawDb raw(DB_PATH());
    EXPECT_EQ(raw.rows("SELECT updated_at FROM notes"), std::vector<QByteArray>(5, "0"));
    EXPECT_TRUE(raw.content(1).startsWith("ENC:"));
    EXPECT_TRUE(raw.content(5).startsWith("ENC:"));
    EXPECT_EQ(raw.content(2), "enc:lower-case prefix stays plain");
    EXPECT_EQ(raw.content(3), "");
    EXPECT_EQ(raw.content(4), already);

    EXPECT_EQ(repo.get_by_id(1)->content, QStringLiteral("第一条笔记\n第二行 😀"));
    EXPECT_EQ(repo.get_by_id(2)->content, QStringLiteral("enc:lower-case prefix stays plain"));
    EXPECT_EQ(repo.get_by_id(3)->content, QString());
    EXPECT_EQ(repo.get_by_id(4)->content, QStringLiteral("已加密"));
    ASSERT_EQ(repo.get_deleted().size(), 1u);
    EXPECT_EQ(repo.get_deleted()[0].content, QStringLiteral("in the trash"));
    after_first = raw.rows();
  }
  // Comparing whole rows with those after the first open would reveal a body encoded twice or a
  // column altered by a repeated upgrade.
  NoteRepo again;
  EXPECT_EQ(RawDb(DB_PATH()).rows(), after_first);
}

TEST_F(NoteRepoTest, UndecodableBodiesComeBackAsStored) {
  const QByteArray bodies[] = {
      "ENC:abc",                                       // group cut short
      "ENC:中文",                                      // not ASCII
      "ENC:" + QByteArray("\xff\xfe\xfd").toBase64(),  // not UTF-8 after the XOR
  };
  // The counter is raised before use, so the three bodies get ids 101 to 103; the second loop
  // starts from 100 again to match them.
  qint64 id = 100;
  for (const QByteArray& body : bodies) raw_.insert_body(++id, body);
  // The fixture's repo opened an empty table, so a new one is needed to run the upgrade over these
  // rows. It is constructed before the old one is destroyed, so both are briefly open.
  repo_ = std::make_unique<NoteRepo>();  // the upgrade leaves them alone
  id = 100;
  for (const QByteArray& body : bodies) {
    EXPECT_EQ(raw_.content(++id), body);
    EXPECT_EQ(repo_->get_by_id(id)->content, QString::fromUtf8(body));
  }
  // They are searched as they are shown.
  EXPECT_EQ(ids(repo_->get_all(QStringLiteral("ENC:中"))), std::vector<qint64>{102});
}

TEST_F(NoteRepoTest, LongListsReadTheSameAsSingleNotes) {
  // Long plain lists are decoded on several cores; every body must come back
  // as get_by_id reads it, undecodable ones included, in the listing order.
  raw_.exec("BEGIN");
  for (qint64 id = 1; id <= 5000; ++id) {
    QByteArray body = encrypt_content_utf8(QStringLiteral("第%1条 note 😀").arg(id).toUtf8());
    // Multiples of 997 (997 to 4985) give five such rows and multiples of 1009 (1009 to 4036) give
    // four. No id up to 5000 is a multiple of both, so neither case overwrites the other.
    if (id % 997 == 0) body = "ENC:%%%";  // a group cut short: shown as stored
    if (id % 1009 == 0) body = "plain \xe4\xb8";  // legacy text with a cut character
    raw_.insert_body(id, body);
  }
  // Pins ten notes, 500 to 5000. They fill positions 0 to 9 of the listing, so position 10 holds
  // 4999, the newest unpinned one.
  raw_.exec("UPDATE notes SET is_pinned = 1 WHERE id % 500 = 0");
  raw_.exec("COMMIT");
  const std::vector<Note> all = repo_->get_all();
  // ASSERT stops here on a short list, because the next lines index into it.
  ASSERT_EQ(all.size(), 5000u);
  EXPECT_EQ(all.front().id, 5000);  // pinned, newest
  EXPECT_EQ(all[10].id, 4999);      // then the newest of the rest
  for (const Note& note : all) {
    const Note single = *repo_->get_by_id(note.id);
    ASSERT_EQ(note.content, single.content) << note.id;
    ASSERT_EQ(note.tag, single.tag);
  }
}

TEST_F(NoteRepoTest, InsertStampsTimesAndEncodesTheBody) {
  const qint64 now = clock_.now();
  const qint64 a = repo_->insert(QStringLiteral("正文 body"), QStringLiteral("工作"), std::nullopt);
  // An explicit 0 for created_at behaves like leaving it out: the clock's time is stored. The 1234
  // in the next call is kept, while updated_at still comes from the clock.
  const qint64 b = repo_->insert(QStringLiteral("given"), QStringLiteral("想法"), QString(64, 'a'), 0);
  const qint64 c = repo_->insert(QString(), QStringLiteral("随手"), QString(), 1234);

  const Note na = *repo_->get_by_id(a);
  EXPECT_EQ(na.content, QStringLiteral("正文 body"));
  EXPECT_EQ(na.tag, QStringLiteral("工作"));
  EXPECT_EQ(na.created_at, now);
  EXPECT_EQ(na.updated_at, now);
  EXPECT_EQ(na.locked_hash, std::nullopt);
  EXPECT_EQ(std::tie(na.is_deleted, na.deleted_at, na.is_pinned), std::make_tuple(0, qint64(0), 0));
  // This comparison relies on the encoding being repeatable: the same text must give the same
  // bytes each time.
  EXPECT_EQ(raw_.content(a), encrypt_content_utf8(QStringLiteral("正文 body").toUtf8()));

  const Note nb = *repo_->get_by_id(b);
  EXPECT_EQ(nb.created_at, now);
  EXPECT_TRUE(nb.locked());

  const Note nc = *repo_->get_by_id(c);
  EXPECT_EQ(nc.created_at, 1234);
  EXPECT_EQ(nc.updated_at, now);
  EXPECT_EQ(nc.locked_hash, QString());  // empty, not null: unlocked
  EXPECT_FALSE(nc.locked());
  // An empty body is stored as empty text, without the ENC: prefix.
  EXPECT_EQ(raw_.content(c), "");
}

TEST_F(NoteRepoTest, BodiesAndTagsComeBackExactly) {
  // A leading byte-order mark is text the user wrote; it must survive the
  // round trip like everything else.
  const QString texts[] = {QStringLiteral("\uFEFF开头的标记"), QStringLiteral("emoji 😀\r\n第二行\n"),
                           QStringLiteral("\uFEFF")};
  // The last text is nothing but the mark, so a decoder that drops it would return an empty body.
  for (const QString& text : texts) {
    const qint64 id = repo_->insert(text, QStringLiteral("\uFEFF标签"), std::nullopt);
    const Note note = *repo_->get_by_id(id);
    EXPECT_EQ(note.content, text);
    EXPECT_EQ(note.tag, QStringLiteral("\uFEFF标签"));
  }
}

// The clock moves before each step so the times differ: created_at is 5000, deleted_at is start +
// 1000 and updated_at is start + 2000. A mix-up between the columns would therefore show.
TEST_F(NoteRepoTest, UpdateReachesNotesInTheTrash) {
  const qint64 id = repo_->insert(QStringLiteral("old"), QStringLiteral("工作"), std::nullopt, 5000);
  clock_.advance(1000);
  repo_->delete_note(id);
  const qint64 deleted_at = clock_.now();
  clock_.advance(1000);
  repo_->update(id, QStringLiteral("新的"), QStringLiteral("待办"), QStringLiteral("hash"));
  // Updating an unknown id must neither throw nor create a row; the counts below would show an
  // extra note.
  repo_->update(999, QStringLiteral("nobody"), QStringLiteral("待办"), std::nullopt);  // no such note

  ASSERT_EQ(repo_->get_deleted().size(), 1u);
  const Note n = repo_->get_deleted()[0];
  EXPECT_EQ(n.content, QStringLiteral("新的"));
  EXPECT_EQ(n.tag, QStringLiteral("待办"));
  EXPECT_EQ(n.locked_hash, QStringLiteral("hash"));
  EXPECT_EQ(n.updated_at, clock_.now());
  EXPECT_EQ(n.created_at, 5000);
  EXPECT_EQ(n.is_deleted, 1);
  EXPECT_EQ(n.deleted_at, deleted_at);
  EXPECT_EQ(repo_->get_total_count(), 0);
}

TEST_F(NoteRepoTest, ListsPinnedFirstThenNewest) {
  const qint64 old_pinned = repo_->insert(QStringLiteral("a"), QStringLiteral("工作"), std::nullopt, 1000);
  const qint64 newest = repo_->insert(QStringLiteral("b"), QStringLiteral("想法"), std::nullopt, 9000);
  const qint64 middle = repo_->insert(QStringLiteral("c"), QStringLiteral("工作"), std::nullopt, 5000);
  const qint64 pinned = repo_->insert(QStringLiteral("d"), QStringLiteral("待办"), std::nullopt, 3000);
  // Its time, 9999, is the latest of the five, so it would lead the unpinned notes if trashed
  // notes were not left out.
  const qint64 trashed = repo_->insert(QStringLiteral("e"), QStringLiteral("工作"), std::nullopt, 9999);
  repo_->toggle_pin(old_pinned);
  repo_->toggle_pin(pinned);
  repo_->delete_note(trashed);

  // Pinned notes come by time (3000, 1000), then the others by time (9000, 5000). An empty tag and
  // "全部" both mean no tag filter.
  const std::vector<qint64> all = {pinned, old_pinned, newest, middle};
  EXPECT_EQ(ids(repo_->get_all()), all);
  EXPECT_EQ(ids(repo_->get_all(QString(), QString())), all);
  EXPECT_EQ(ids(repo_->get_all(QString(), QStringLiteral("全部"))), all);
  // The pin still outranks the date within a tag: 1000 comes before 5000.
  EXPECT_EQ(ids(repo_->get_all(QString(), QStringLiteral("工作"))),
            (std::vector<qint64>{old_pinned, middle}));
  EXPECT_TRUE(repo_->get_all(QString(), QStringLiteral("没有")).empty());
}

TEST_F(NoteRepoTest, SearchesTrimmedQueryCaseSensitivelyInBodiesOnly) {
  const qint64 meeting =
      repo_->insert(QStringLiteral("今天的会议 Meeting notes"), QStringLiteral("工作"), std::nullopt, 3000);
  const qint64 locked = repo_->insert(QStringLiteral("secret meeting 😀"), QStringLiteral("想法"),
                                      sha256(QStringLiteral("pw")), 2000);
  const qint64 other = repo_->insert(QStringLiteral("买菜"), QStringLiteral("待办"), std::nullopt, 1000);
  const std::vector<qint64> all = {meeting, locked, other};

  // The notes were created at 3000, 2000 and 1000, so expected lists follow the order meeting,
  // locked, other. Query and tag must both match: "meeting" under "工作" finds nothing, because the
  // note containing it is tagged "想法".
  struct Case {
    QString query;
    QString tag;
    std::vector<qint64> expected;
  } cases[] = {
      {QStringLiteral("  "), ALL_TAGS, all},
      {QStringLiteral("\u3000\t\n"), ALL_TAGS, all},
      {QStringLiteral("会议"), ALL_TAGS, {meeting}},
      {QStringLiteral("\u3000会议 "), ALL_TAGS, {meeting}},
      {QStringLiteral("meeting"), ALL_TAGS, {locked}},  // case matters; locked bodies are searched
      {QStringLiteral("Meeting"), ALL_TAGS, {meeting}},
      {QStringLiteral("MEETING"), ALL_TAGS, {}},
      {QStringLiteral("😀"), ALL_TAGS, {locked}},
      {QStringLiteral("待办"), ALL_TAGS, {}},  // tags are not searched
      {QStringLiteral("meeting"), QStringLiteral("工作"), {}},
      {QStringLiteral("e"), QString(), {meeting, locked}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ids(repo_->get_all(c.query, c.tag)), c.expected)
        << c.query.toStdString() << " / " << c.tag.toStdString();
  // Searching a locked note also returns its readable body; the repo does not withhold it.
  EXPECT_EQ(repo_->get_all(QStringLiteral("secret"))[0].content, QStringLiteral("secret meeting 😀"));
}

TEST_F(NoteRepoTest, TrashRestoreAndDeleteForGood) {
  const qint64 a = repo_->insert(QStringLiteral("a"), QStringLiteral("工作"), std::nullopt, 1000);
  const qint64 b = repo_->insert(QStringLiteral("b"), QStringLiteral("工作"), std::nullopt, 2000);
  const qint64 c = repo_->insert(QStringLiteral("c"), QStringLiteral("工作"), std::nullopt, 3000);
  const qint64 d = repo_->insert(QStringLiteral("d"), QStringLiteral("工作"), std::nullopt, 4000);
  const qint64 saved = clock_.now();

  // Each deletion gets its own time, 10 ms apart, in the order b, a, c. This differs from both id
  // and creation order, so the list below can come out as c, a, b through deleted_at alone.
  clock_.advance(10);
  repo_->delete_note(b);
  clock_.advance(10);
  repo_->delete_note(a);
  clock_.advance(10);
  repo_->delete_note(c);
  EXPECT_EQ(ids(repo_->get_deleted()), (std::vector<qint64>{c, a, b}));  // latest first
  EXPECT_EQ(repo_->get_deleted()[0].deleted_at, clock_.now());
  EXPECT_EQ(repo_->get_deleted()[0].updated_at, saved);  // trashing is not an edit
  // get_by_id does not find trashed notes; they are read through get_deleted instead.
  EXPECT_EQ(repo_->get_by_id(c), std::nullopt);
  EXPECT_EQ(repo_->get_total_count(), 1);

  repo_->toggle_pin(c);  // in the trash: nothing happens
  repo_->restore(c);
  EXPECT_EQ(repo_->get_by_id(c)->is_pinned, 0);
  EXPECT_EQ(repo_->get_by_id(c)->deleted_at, 0);
  repo_->toggle_pin(c);
  EXPECT_TRUE(repo_->get_by_id(c)->pinned());
  repo_->toggle_pin(c);
  EXPECT_FALSE(repo_->get_by_id(c)->pinned());

  repo_->delete_note(c);
  repo_->restore_all();
  EXPECT_TRUE(repo_->get_deleted().empty());
  EXPECT_EQ(repo_->get_total_count(), 4);

  repo_->delete_note(a);
  repo_->delete_note(b);
  repo_->permanent_delete(a);
  // An unknown id is ignored without an exception.
  repo_->permanent_delete(12345);
  EXPECT_EQ(ids(repo_->get_deleted()), std::vector<qint64>{b});
  repo_->empty_trash();
  EXPECT_TRUE(repo_->get_deleted().empty());
  // c was pinned and unpinned again, so plain date order applies: d at 4000, then c at 3000.
  EXPECT_EQ(ids(repo_->get_all()), (std::vector<qint64>{d, c}));
}

// Without AUTOINCREMENT, SQLite picks the highest existing id plus one, so after deleting note 2
// the next insert would get 2 again.
TEST_F(NoteRepoTest, IdsAreNeverReused) {
  repo_->insert(QStringLiteral("a"), FALLBACK_TAG, std::nullopt);
  const qint64 newest = repo_->insert(QStringLiteral("b"), FALLBACK_TAG, std::nullopt);
  repo_->permanent_delete(newest);
  repo_ = std::make_unique<NoteRepo>();  // also across a restart
  EXPECT_GT(repo_->insert(QStringLiteral("c"), FALLBACK_TAG, std::nullopt), newest);
}

TEST_F(NoteRepoTest, CountsTagsInUtf8ByteOrder) {
  // UTF-16 order would put the emoji (a surrogate pair) before U+FF01.
  const QString tags[] = {QStringLiteral("随手"), QStringLiteral("😀"),     QStringLiteral("工作"),
                          QStringLiteral("！"),   QStringLiteral("alpha"), QStringLiteral("Zeta"),
                          QStringLiteral("工作"), QStringLiteral("想法")};
  for (const QString& tag : tags) repo_->insert(QStringLiteral("x"), tag, std::nullopt);
  // A tag used just by a trashed note must not appear in the counts.
  repo_->delete_note(repo_->insert(QStringLiteral("x"), QStringLiteral("回收"), std::nullopt));

  // The first UTF-8 bytes rise as 5A, 61, E5, E6, E9, EF, F0. In UTF-16 the emoji starts with
  // D83D, which is below FF01. "工作" was inserted twice, so eight notes give seven entries.
  const std::vector<std::pair<QString, qint64>> expected = {
      {QStringLiteral("Zeta"), 1}, {QStringLiteral("alpha"), 1}, {QStringLiteral("工作"), 2},
      {QStringLiteral("想法"), 1}, {QStringLiteral("随手"), 1},  {QStringLiteral("！"), 1},
      {QStringLiteral("😀"), 1}};
  EXPECT_EQ(repo_->get_tag_counts(), expected);
}

// The result covers seven local days, oldest first, ending today. For Wednesday 15 May that is 9
// to 15 May, giving {1, 0, 0, 0, 1, 0, 2}. The clock-change cases catch fixed 24-hour steps: going
// back from midnight on 1 April, the window would start at 23:00 on 25 March and wrongly take in
// the note from 23:59.
TEST_F(NoteRepoTest, CountsNotesPerLocalCalendarDay) {
  struct Case {
    const char* name;
    qint64 now;
    std::vector<qint64> created;
    std::vector<qint64> expected;
  } cases[] = {
      {"Wednesday",
       local_ms(2024, 5, 15, 12, 0),
       {local_ms(2024, 5, 13, 23, 59),  // Monday 23:59
        local_ms(2024, 5, 15, 0, 0),    // today 00:00
        local_ms(2024, 5, 15, 11, 59),  // today
        local_ms(2024, 5, 9, 0, 0),     // first day of the window
        local_ms(2024, 5, 8, 13, 0),    // same weekday a week earlier
        local_ms(2024, 5, 16, 9, 0)},   // tomorrow (a wrong clock)
       {1, 0, 0, 0, 1, 0, 2}},
      {"after the spring change (23-hour day)",
       local_ms(2024, 4, 1, 10, 0),
       {local_ms(2024, 3, 31, 0, 30), local_ms(2024, 3, 31, 23, 30), local_ms(2024, 4, 1, 0, 0),
        local_ms(2024, 3, 30, 12, 0), local_ms(2024, 3, 26, 0, 0), local_ms(2024, 3, 25, 23, 59)},
       {1, 0, 0, 0, 1, 2, 1}},
      {"after the autumn change (25-hour day)",
       local_ms(2024, 10, 28, 23, 30),
       {local_ms(2024, 10, 27, 0, 0), local_ms(2024, 10, 27, 23, 59), local_ms(2024, 10, 28, 0, 0),
        local_ms(2024, 10, 22, 0, 10), local_ms(2024, 10, 21, 23, 59)},
       {1, 0, 0, 0, 0, 2, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Empties the table through the trash, so each case counts just its own notes.
    for (const Note& n : repo_->get_all()) repo_->delete_note(n.id);
    repo_->empty_trash();
    clock_.set(c.now);
    for (qint64 t : c.created) repo_->insert(QStringLiteral("x"), FALLBACK_TAG, std::nullopt, t);
    repo_->delete_note(repo_->insert(QStringLiteral("trashed"), FALLBACK_TAG, std::nullopt, c.now));
    EXPECT_EQ(repo_->get_daily_counts(), c.expected);
  }
  // Still uses the clock and notes of the last case: 26, 27 and 28 October hold 0, 2 and 1 notes.
  EXPECT_EQ(repo_->get_daily_counts(3), (std::vector<qint64>{0, 2, 1}));
  EXPECT_TRUE(repo_->get_daily_counts(0).empty());
}

TEST_F(NoteRepoTest, WaitsForALockThenFailsWithoutDamage) {
  const qint64 id = repo_->insert(QStringLiteral("kept"), FALLBACK_TAG, std::nullopt);
  const std::vector<QByteArray> before = raw_.rows();
  // Four writes below run into the timeout, so it is kept short. The check for 150 ms leaves some
  // slack under the 200.
  repo_->database().set_busy_timeout(200);

  // Another writer holds the database; then a reader keeps a commit from finishing.
  for (const char* lock : {"BEGIN EXCLUSIVE", "BEGIN; SELECT count(*) FROM notes"}) {
    SCOPED_TRACE(lock);
    raw_.exec(lock);
    QElapsedTimer waited;
    waited.start();
    EXPECT_THROW(repo_->insert(QStringLiteral("new"), FALLBACK_TAG, std::nullopt), StoreError);
    EXPECT_GE(waited.elapsed(), 150);
    EXPECT_THROW(repo_->update(id, QStringLiteral("changed"), FALLBACK_TAG, std::nullopt), StoreError);
    // SQLite leaves a transaction open when COMMIT fails as busy, so the repo has to roll back
    // itself; otherwise later writes would join the failed one.
    EXPECT_FALSE(repo_->database().in_transaction());
    raw_.exec("ROLLBACK");
    EXPECT_EQ(raw_.rows(), before);
  }
  EXPECT_EQ(raw_.rows("PRAGMA integrity_check"), std::vector<QByteArray>{"ok"});
  EXPECT_EQ(ids(repo_->get_all()), std::vector<qint64>{id});
  // The same connection must work again once the lock is gone.
  repo_->update(id, QStringLiteral("changed"), FALLBACK_TAG, std::nullopt);
  EXPECT_EQ(repo_->get_by_id(id)->content, QStringLiteral("changed"));
}

}  // namespace
}  // namespace kwillo
