// The storage of the sync service, run the same on both engines.
#include "server/storage.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QTemporaryDir>
#include <algorithm>
#include <thread>

#include "tests/server/server_fixture.h"

namespace kwillo::sync {
namespace {

using test::engine_name;

// An updated time of 0 means "same as created", so note(1000, "v1") is stamped 1000, while
// note(1000, "v2", 500) carries a clock older than its own creation.
NoteVersion note(std::int64_t created, const std::string& content, std::int64_t updated = 0,
                 const std::string& tag = "工作", const std::string& lock = "", bool pinned = false) {
  return NoteVersion{created, content, tag, lock, pinned, updated ? updated : created};
}

// Each test runs once per engine on a database of its own, with user alice and sessions A, B and
// C. Uploads go through those sessions, while the helpers read as "observer", so checking the
// result never counts as a download by a device under test.
class StorageTest : public ::testing::TestWithParam<Engine> {
 protected:
  void SetUp() override { fresh(); }

  // A new, empty database.
  void fresh() {
    dir = std::make_unique<QTemporaryDir>();
    config = Config{};
    std::string why;
    // GTEST_SKIP returns from this function at once and leaves storage null. When that happens
    // during SetUp, GoogleTest does not run the test body, so nothing touches the null pointer.
    if (!test::storage_config(GetParam(), *dir, config, &why)) GTEST_SKIP() << why;
    storage = std::make_unique<Storage>(config.storage());
    storage->migrate();
    user = *storage->create_user("alice", "Alice", "hash", 1);
    // The expiry of 2^50 lies far above every time the tests pass in, so these sessions outlive
    // even the purge at 6000.
    for (const char* s : {"A", "B", "C"}) storage->create_session(s, user, 1, 1LL << 50);
  }

  std::vector<Head> heads() { return storage->download(user, "observer"); }
  std::string content_at(std::int64_t created) {
    for (const Head& h : storage->download(user, "observer"))
      if (h.version.created_at == created) return h.version.content;
    // A missing note yields this marker instead of an exception, so a failed comparison shows
    // plainly that no head exists at that time.
    return "<none>";
  }
  // The day is fixed, so all calls in one test add to the same daily count. The default limit is
  // high enough that only tests passing their own limit reach it.
  UploadOutcome up(const std::string& session, std::vector<NoteVersion> notes, int limit = 1000) {
    return storage->upload(user, session, "2026-12-21", limit, notes);
  }

  // Members are destroyed in reverse order, so storage goes before the directory that holds its
  // files. Keep dir declared first.
  std::unique_ptr<QTemporaryDir> dir;
  Config config;
  std::unique_ptr<Storage> storage;
  std::int64_t user = 0;
};

TEST_P(StorageTest, MigratesOnceAndAgain) {
  EXPECT_EQ(storage->schema_version(), 1);
  storage->migrate();
  // A second instance on the same configuration must open the same database and find alice still
  // there, which shows that migrating again keeps the data.
  Storage second(config.storage());
  second.migrate();
  EXPECT_EQ(second.schema_version(), 1);
  EXPECT_TRUE(second.find_user("alice"));
}

// The database holds every account's notes and password hashes: a file the
// service makes is for its own user alone, whatever the umask.
TEST_P(StorageTest, ANewDatabaseFileIsPrivate) {
  if (GetParam() != Engine::sqlite) GTEST_SKIP() << "SQLite only";
  QTemporaryDir other;
  StorageConfig c = config.storage();
  c.sqlite_path = other.filePath("new.db").toStdString();
  // With umask 022 a file created with default permissions would be 0644, and 0644 & 077 is 044,
  // not 0. Setting it here keeps a stricter umask in the environment from making the test pass by
  // itself.
  const mode_t old_mask = ::umask(022);
  {
    Storage s(c);
    s.migrate();
    s.create_user("x", "x", "h", 1);
  }
  ::umask(old_mask);
  for (const char* suffix : {"", "-wal", "-shm"}) {
    struct stat st {};
    // SQLite normally removes the -wal and -shm files when the last connection closes, so a file
    // that is absent is passed over.
    if (::stat((c.sqlite_path + suffix).c_str(), &st) != 0) continue;
    EXPECT_EQ(st.st_mode & 077, 0u) << suffix;
  }
  struct stat st {};
  // The loop above would also pass over a missing main file, so its existence is asserted
  // separately.
  ASSERT_EQ(::stat(c.sqlite_path.c_str(), &st), 0);
}

TEST_P(StorageTest, AccountsSessionsFailuresAndCaptchas) {
  EXPECT_FALSE(storage->create_user("alice", "x", "h", 2)) << "names are unique";
  ASSERT_TRUE(storage->create_user("Alice", "x", "h", 2)) << "names compare exactly";
  EXPECT_EQ(storage->find_user("alice")->nickname, "Alice");
  storage->set_password_hash(user, "new");
  EXPECT_EQ(storage->find_user("alice")->password_hash, "new");
  EXPECT_FALSE(storage->find_user("bob"));

  storage->create_session("t1", user, 100, 1000);
  // The expiry itself is already too late: a session expiring at 1000 is found at 999 but not at
  // 1000.
  EXPECT_EQ(storage->find_session("t1", 999)->user_id, user);
  EXPECT_FALSE(storage->find_session("t1", 1000)) << "expired";
  storage->extend_session("t1", 5000);
  EXPECT_TRUE(storage->find_session("t1", 1000));
  storage->delete_expired_sessions(6000);
  // The expiry was moved to 5000, so a lookup at 1000 would still succeed if the row existed. The
  // miss proves that the purge deleted it.
  EXPECT_FALSE(storage->find_session("t1", 1000));
  EXPECT_FALSE(storage->find_session("nope", 0));

  const std::int64_t window = 1000;
  EXPECT_EQ(storage->record_failure("name", "alice", 10000, window), 1);
  EXPECT_EQ(storage->record_failure("name", "alice", 10500, window), 2);
  EXPECT_EQ(storage->failures("name", "alice", 10900, window), 2);
  EXPECT_EQ(storage->failures("addr", "alice", 10900, window), 0) << "scopes apart";
  // The window runs from the first failure, at 10000, and later ones do not extend it. At 11001
  // the failure of 10500 is only 501 old, yet the count is 0.
  EXPECT_EQ(storage->failures("name", "alice", 11001, window), 0) << "window over";
  EXPECT_EQ(storage->record_failure("name", "alice", 11001, window), 1) << "a new window";
  EXPECT_EQ(storage->record_failure("name", "alice", 11002, window), 2);
  storage->forgive_failure("name", "alice", 11003, window);
  EXPECT_EQ(storage->failures("name", "alice", 11003, window), 1) << "one attempt taken back";
  storage->forgive_failure("name", "alice", 11003, window);
  // The count goes from 2 to 1 to 0 and stays there. If it sank to -1, the next failure would be
  // reported as 0 instead of 1.
  storage->forgive_failure("name", "alice", 11003, window);
  EXPECT_EQ(storage->record_failure("name", "alice", 11004, window), 1) << "never below none";
  storage->clear_failures("name", "alice");
  EXPECT_EQ(storage->failures("name", "alice", 11005, window), 0);

  storage->put_captcha("c1", "answer", 2000, 1000);
  EXPECT_EQ(storage->take_captcha("c1", 1500), "answer");
  EXPECT_FALSE(storage->take_captcha("c1", 1500)) << "single use";
  storage->put_captcha("c2", "answer", 2000, 1000);
  EXPECT_FALSE(storage->take_captcha("c2", 2000)) << "expired";
}

TEST_P(StorageTest, RetriedAndStaleUploadsChangeNothing) {
  EXPECT_EQ(up("A", {note(1000, "v1"), note(2000, "w1")}).new_heads, 2);
  const auto again = up("A", {note(1000, "v1"), note(2000, "w1")});
  EXPECT_EQ(again.new_heads, 0);
  EXPECT_EQ(again.unchanged, 2);
  EXPECT_EQ(storage->revisions(user).size(), 2u);

  // A never downloaded, but it uploaded the current head itself, and that counts as having seen
  // it. The edit therefore replaces the head without making a copy.
  EXPECT_EQ(up("A", {note(1000, "v2", 1100)}).new_heads, 1) << "its own head: an edit";
  // "v1" is already in the history of this note, so it is taken for a late retry and not for an
  // edit back to the old text.
  const auto stale = up("A", {note(1000, "v1", 1000)});
  EXPECT_EQ(stale.unchanged, 1);
  EXPECT_EQ(content_at(1000), "v2") << "never rolled back";
  // updatedAt alone is no change.
  EXPECT_EQ(up("B", {note(1000, "v2", 9999)}).unchanged, 1);
  EXPECT_EQ(heads().size(), 2u);
  // Only v1, w1 and v2 were stored. The retry, the stale upload and the one with just a new
  // updated time left no revision.
  EXPECT_EQ(storage->revisions(user).size(), 3u);
  // All five accepted uploads count towards the day, including those that changed nothing.
  EXPECT_EQ(storage->upload_count(user, "2026-12-21"), 5);
}

TEST_P(StorageTest, AnEditOfASeenHeadReplacesIt) {
  up("A", {note(1000, "v1")});
  storage->download(user, "B");
  const auto r = up("B", {note(1000, "v2", 500)});  // an older clock does not matter here
  EXPECT_EQ(r.new_heads, 1);
  EXPECT_EQ(r.conflicts, 0);
  ASSERT_EQ(heads().size(), 1u);
  EXPECT_EQ(content_at(1000), "v2");
}

TEST_P(StorageTest, TwoDevicesEditingKeepBothVersions) {
  struct Case {
    std::int64_t b_updated;
    std::string head;  // at 1000 afterwards
    std::string copy;  // at 1001
  };
  // A's edit is stamped 2000. B, still based on v1, wins the head with 3000, loses with 1500, and
  // at an equal 2000 the version already stored stays. The loser moves to 1001.
  for (const Case& c : {Case{3000, "b", "a"}, Case{1500, "a", "b"}, Case{2000, "a", "b"}}) {
    SCOPED_TRACE(c.b_updated);
    fresh();
    up("A", {note(1000, "v1")});
    storage->download(user, "B");
    up("A", {note(1000, "a", 2000, "想法", "lock-a", true)});
    const auto r = up("B", {note(1000, "b", c.b_updated, "想法", "lock-a", true)});
    EXPECT_EQ(r.conflicts, 1);
    const auto h = heads();
    ASSERT_EQ(h.size(), 2u);
    EXPECT_EQ(h[0].version.created_at, 1000);
    EXPECT_EQ(h[0].version.content, c.head);
    EXPECT_EQ(h[1].version.created_at, 1001);
    EXPECT_EQ(h[1].version.content, c.copy);
    EXPECT_EQ(h[1].version.tag, "想法");
    EXPECT_EQ(h[1].version.locked_hash, "lock-a");
    EXPECT_TRUE(h[1].version.is_pinned);
    // Both devices retrying their uploads add nothing.
    EXPECT_EQ(up("B", {note(1000, "b", c.b_updated, "想法", "lock-a", true)}).unchanged, 1);
    // One of the two texts now lives at 1001, yet both devices still send theirs under 1000. Each
    // must be recognised there, or every retry would produce another copy.
    EXPECT_EQ(up("A", {note(1000, "a", 2000, "想法", "lock-a", true)}).unchanged, 1);
    EXPECT_EQ(heads().size(), 2u);
  }
}

TEST_P(StorageTest, CopiesTakeAFreeCreationTime) {
  // Times 1001 and 1003 are occupied before the conflict, so the search for a free time after 1000
  // has to step over stored notes as well as those arriving with it.
  up("A", {note(1000, "v1"), note(1001, "next"), note(1003, "later")});
  storage->download(user, "B");
  up("A", {note(1000, "a", 2000)});
  // 1002 is new in this very upload, so the copy goes to 1004.
  up("B", {note(1000, "b", 1500), note(1002, "new")});
  EXPECT_EQ(content_at(1004), "b");
  EXPECT_EQ(content_at(1002), "new");
  EXPECT_EQ(heads().size(), 5u);
}

// A copy never takes a time the service itself refuses in an upload (that
// would block every later upload of the account), and many copies in one
// upload each get a time of their own.
TEST_P(StorageTest, CopiesStayWithinValidTimes) {
  constexpr std::int64_t LAST = LATEST_NOTE_TIME_MS;
  up("A", {note(LAST, "v1"), note(LAST - 1, "below")});
  storage->download(user, "B");
  up("A", {note(LAST, "a", LAST)});
  // There is no valid time above LAST and LAST - 1 is taken, so the copy has to go downwards, to
  // LAST - 2.
  EXPECT_EQ(up("B", {note(LAST, "b", 1500)}).conflicts, 1);
  EXPECT_EQ(content_at(LAST), "a");
  EXPECT_EQ(content_at(LAST - 2), "b");

  fresh();
  std::vector<NoteVersion> many;
  // Three notes share each of the 1000 times from LAST - 1000 to LAST - 1. The first of each
  // becomes the head and the other 2000 become copies. Only LAST is free above, so at least 1999
  // copies must go below the range.
  for (int i = 0; i < 3000; ++i) many.push_back(note(LAST - 1000 + i % 1000, "n" + std::to_string(i)));
  const auto r = up("A", many);
  EXPECT_EQ(r.new_heads, 1000);
  EXPECT_EQ(r.conflicts, 2000);
  const auto h = heads();
  ASSERT_EQ(h.size(), 3000u);
  for (std::size_t i = 0; i < h.size(); ++i) {
    EXPECT_LE(h[i].version.created_at, LAST);
    EXPECT_GE(h[i].version.created_at, 1);
    if (i) {
      // Strictly rising times prove the order and also that no two notes share a time.
      EXPECT_LT(h[i - 1].version.created_at, h[i].version.created_at);
    }
  }
  EXPECT_EQ(up("A", many).unchanged, 3000) << "a retry adds nothing";
}

// Every upload reads all of an account's notes: an upload that would leave
// more than the bound is refused whole, copies included.
TEST_P(StorageTest, NotesPerAccountAreBounded) {
  config.max_notes = 3;
  // The bound is handed over when a Storage is built, so a new instance is needed for it to apply.
  // It works on the same, already migrated database.
  storage = std::make_unique<Storage>(config.storage());
  EXPECT_EQ(up("A", {note(1, "a"), note(2, "b"), note(3, "c"), note(4, "d")}).status,
            UploadStatus::too_many_notes);
  EXPECT_TRUE(heads().empty());
  EXPECT_EQ(storage->upload_count(user, "2026-12-21"), 0) << "a refused upload is not counted";
  EXPECT_EQ(up("A", {note(1, "a"), note(2, "b")}).status, UploadStatus::ok);
  storage->download(user, "B");
  up("A", {note(1, "a2", 5), note(2, "b2", 5)});
  // B's stamp of 9 beats A's 5, so x and y would take the heads and a2 and b2 would become copies.
  // The refusal must undo those replacements too, which the next checks confirm.
  EXPECT_EQ(up("B", {note(1, "x", 9), note(2, "y", 9)}).status, UploadStatus::too_many_notes)
      << "two copies would make four notes";
  EXPECT_EQ(content_at(1), "a2");
  EXPECT_EQ(content_at(2), "b2");
  EXPECT_EQ(heads().size(), 2u);
  // A single conflict brings the account to exactly three notes, which the bound still allows.
  EXPECT_EQ(up("B", {note(1, "x", 9)}).conflicts, 1);
  EXPECT_EQ(heads().size(), 3u);
}

TEST_P(StorageTest, TwoLocalNotesWithOneCreationTimeStayTwo) {
  const auto r = up("A", {note(1000, "first"), note(1000, "second")});
  EXPECT_EQ(r.new_heads, 1);
  EXPECT_EQ(r.conflicts, 1);
  EXPECT_EQ(content_at(1000), "first");
  EXPECT_EQ(content_at(1001), "second");
  // This is the device's state after it has received the copy: "second" under its old time and
  // under 1001. Neither may be copied again.
  const auto again = up("A", {note(1000, "first"), note(1000, "second"), note(1001, "second")});
  EXPECT_EQ(again.unchanged, 3);
  EXPECT_EQ(heads().size(), 2u);
}

TEST_P(StorageTest, DailyLimitRefusesAndChangesNothing) {
  EXPECT_EQ(up("A", {note(1, "a")}, 2).count, 1);
  EXPECT_EQ(up("A", {note(2, "b")}, 2).count, 2);
  const auto r = up("A", {note(3, "c")}, 2);
  // The limit is inclusive: with a limit of 2 the second upload passes and the third is refused,
  // leaving both the notes and the count as they were.
  EXPECT_EQ(r.status, UploadStatus::over_limit);
  EXPECT_EQ(heads().size(), 2u);
  EXPECT_EQ(storage->upload_count(user, "2026-12-21"), 2);
  EXPECT_EQ(storage->upload(user, "A", "2026-12-22", 2, {note(3, "c")}).count, 1) << "a new day";
  EXPECT_EQ(storage->upload_count(user, "2026-12-21"), 2);
}

TEST_P(StorageTest, DownloadGivesEveryHeadInCreationOrder) {
  up("A", {note(3000, "c"), note(1000, "a", 0, "随手", "h", true), note(2000, "b")});
  const auto h = heads();
  ASSERT_EQ(h.size(), 3u);
  EXPECT_EQ(h[0].version.content, "a");
  EXPECT_EQ(h[0].version.locked_hash, "h");
  EXPECT_TRUE(h[0].version.is_pinned);
  EXPECT_EQ(h[1].version.content, "b");
  EXPECT_EQ(h[2].version.content, "c");
}

// Several instances (or threads) uploading to one account at once: each
// upload is one transaction under the account's lock, so nothing is lost.
TEST_P(StorageTest, ConcurrentUploadsLoseNothing) {
  constexpr int WRITERS = 4, ROUNDS = 15;
  std::vector<std::unique_ptr<Storage>> instances;
  // Every writer has its own Storage, so the uploads must be kept apart by the database and not by
  // a lock inside one object.
  for (int i = 0; i < WRITERS; ++i) instances.push_back(std::make_unique<Storage>(config.storage()));
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int w = 0; w < WRITERS; ++w) {
    threads.emplace_back([&, w] {
      // With four writers and three sessions, writers 0 and 3 both upload as A, so concurrent use
      // of one session is covered too.
      const std::string session = std::string(1, char('A' + (w % 3)));
      std::vector<NoteVersion> mine;
      for (int r = 0; r < ROUNDS; ++r) {
        // Each writer has its own range, from 100000 for writer 0 to 400000 for writer 3, far from
        // note 1 and its copies. The list keeps growing, so every round also sends the earlier
        // notes again.
        mine.push_back(note(100000 * (w + 1) + r, "w" + std::to_string(w) + "r" + std::to_string(r)));
        // Everyone also edits note 1, from sessions that never download.
        mine.push_back(note(1, "shared by " + std::to_string(w) + "/" + std::to_string(r), 10 + r));
        // An exception leaving a thread function would end the whole process, so it is turned into
        // a test failure here.
        try {
          instances[std::size_t(w)]->upload(user, session, "d", 100000, mine);
        } catch (const std::exception& e) {
          ADD_FAILURE() << e.what();
          ++failures;
        }
        // Only the shared edit is dropped, so the next round sends a new one in its place.
        mine.pop_back();
      }
    });
  }
  for (auto& t : threads) t.join();
  ASSERT_EQ(failures, 0);
  const auto h = heads();
  const auto all = storage->revisions(user);
  for (int w = 0; w < WRITERS; ++w) {
    for (int r = 0; r < ROUNDS; ++r) {
      const std::string want = "w" + std::to_string(w) + "r" + std::to_string(r);
      EXPECT_TRUE(std::any_of(h.begin(), h.end(), [&](const Head& x) { return x.version.content == want; }))
          << want;
      const std::string shared = "shared by " + std::to_string(w) + "/" + std::to_string(r);
      // A shared text may since have been replaced by a later edit, so it is looked for among all
      // revisions, whereas each writer's own notes must still be heads.
      EXPECT_TRUE(std::any_of(all.begin(), all.end(), [&](const NoteVersion& v) {
        return v.content == shared;
      })) << shared;
    }
  }
  EXPECT_EQ(storage->upload_count(user, "d"), WRITERS * ROUNDS);
}

INSTANTIATE_TEST_SUITE_P(Engines, StorageTest, ::testing::Values(Engine::sqlite, Engine::postgres),
                         [](const auto& info) { return engine_name(info.param); });

}  // namespace
}  // namespace kwillo::sync
