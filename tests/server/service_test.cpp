// kwillo-sync end to end: the desktop client's own ApiClient and two real
// note stores syncing through the running service over HTTPS, on both
// engines; accounts, registration modes, limits and the count.
#include "server/service.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <set>

#include "cloud/api_client.h"
#include "cloud/http_client.h"
#include "cloud/true_like.h"
#include "store/note_repo.h"
#include "tests/server/server_fixture.h"
#include "tests/support/test_support.h"

namespace kwillo::sync {
namespace {

using Json = nlohmann::ordered_json;
using test::engine_name;

// In milliseconds, the unit of the service's clock.
constexpr std::int64_t DAY = 24LL * 3600 * 1000;
constexpr char CAPTCHA_ANSWER[] = "12345";

// Wants both a refusal and an error text with at least one character from U+4E00 to U+9FFF. A
// record that is ok gives false whatever its text.
bool failed_in_chinese(const ResultRecord& r) {
  if (is_true_like(r, "ok")) return false;
  const QString e = result_text(r, "error");
  return e.contains(QRegularExpression(QStringLiteral("[\\x{4e00}-\\x{9fff}]")));
}

// Notes with equal text fall together in the set, so the tests compare the number of notes
// separately.
std::set<QString> bodies(const NoteRepo& repo) {
  std::set<QString> out;
  for (const Note& n : repo.get_all()) out.insert(n.content);
  return out;
}

// SetUp only prepares the configuration, and start launches the service from it. A test can
// therefore change config first, or skip start and create its own RunningService objects from the
// same config.
class ServiceTest : public ::testing::TestWithParam<Engine> {
 protected:
  // storage_config comes before the other settings because it can end the setup: GTEST_SKIP
  // returns from here and the test body doesn't run.
  void SetUp() override {
    cert = test::make_certificate(dir);
    std::string why;
    if (!test::storage_config(GetParam(), dir, config, &why)) GTEST_SKIP() << why;
    config.tls_cert = cert.cert_file;
    config.tls_key = cert.key_file;
    config.registration = Registration::captcha;
    // A fixed answer lets register_user solve the puzzle without reading the picture.
    config.captcha_source = [] { return Captcha{CAPTCHA_ANSWER, "<svg/>"}; };
    config.clock = clock.fn();
  }
  // The service gets a copy of config, so later changes to the member don't reach it; only the
  // clock stays shared. The certificate is self-signed, so the client is given that same file as
  // its CA bundle.
  void start() {
    server = std::make_unique<test::RunningService>(config);
    set_base_url_for_tests(server->base_url());
    set_ca_bundle_for_tests(cert.cert_file);
  }
  // Both settings outlast a single test, so they are reset here, which also happens after an
  // ASSERT has ended the test early.
  void TearDown() override {
    set_base_url_for_tests({});
    set_ca_bundle_for_tests({});
  }

  // Fetches a captcha, answers it with the fixed text and gives the token of the new session. It
  // uses EXPECT because ASSERT can't be used in a function that returns a value; after a failure
  // the token may be empty.
  QString register_user(const QString& name, const QString& password) {
    const ResultRecord c = ApiClient::get_captcha();
    EXPECT_TRUE(is_true_like(c, "ok")) << c.dump();
    const ResultRecord r = ApiClient::register_account(name, password, name, result_text(c, "captchaId"),
                                                       QString::fromLatin1(CAPTCHA_ANSWER));
    EXPECT_TRUE(is_true_like(r, "ok")) << r.dump();
    return result_text(r, "token");
  }
  // Counts stored revisions across all notes of the user, not notes. The name must already be
  // registered, since the lookup result is used unchecked.
  std::size_t revision_count(const std::string& name) {
    return server->service().storage().revisions(server->service().storage().find_user(name)->id).size();
  }

  // Members are destroyed from last to first, so the service goes before the clock its callback
  // points to and before the folder with its files. Keep server last.
  QTemporaryDir dir;
  test::TestCertificate cert;
  Config config;
  test::TestClock clock;
  std::unique_ptr<test::RunningService> server;
};

// Follows one account through two sessions: store one uploads, store two fetches, both edit the
// same note, and stale or repeated uploads end the run. The later expectations depend on the exact
// number of uploads made before them.
TEST_P(ServiceTest, TwoStoresSyncThroughTheService) {
  start();
  // Sets the time the note stores see. The service reads the fixture's own clock, so advancing one
  // leaves the other where it was.
  kwillo::test::FixedClock local_clock(1766275200000);
  NoteRepo one(dir.filePath("one.db")), two(dir.filePath("two.db"));

  const QString t1 = register_user(QStringLiteral("alice"), QStringLiteral("密码 pw"));
  // The spaces around the name must be trimmed for this login to reach the account just
  // registered.
  const ResultRecord login = ApiClient::login(QStringLiteral(" alice "), QStringLiteral("密码 pw"));
  ASSERT_TRUE(is_true_like(login, "ok")) << login.dump();
  const QString t2 = result_text(login, "token");
  ASSERT_FALSE(t1.isEmpty());
  ASSERT_NE(t1, t2) << "one session per login";
  // Only digests are kept: the token's SHA-256, the password's Argon2id hash.
  Storage& storage = server->service().storage();
  // The session is found by the digest and not by the token itself, which shows that the token
  // isn't used as the stored key.
  EXPECT_TRUE(storage.find_session(sha256_hex(t1.toStdString()), clock.ms));
  EXPECT_FALSE(storage.find_session(t1.toStdString(), clock.ms));
  const std::string stored_hash = storage.find_user("alice")->password_hash;
  EXPECT_EQ(stored_hash.rfind("$argon2id$", 0), 0u);
  // This test leaves hash_limits at its default, so the check also ties that default to
  // interactive_limits.
  EXPECT_FALSE(needs_rehash(stored_hash, interactive_limits()));

  const qint64 shared =
      one.insert(QStringLiteral("第一行\n<b>&amp; 😀"), QStringLiteral("工作"), std::nullopt);
  // Moves time on so that each note has its own creation time, by which the shared note is found
  // again in the other store.
  local_clock.advance(10);
  one.insert(QStringLiteral("locked"), QStringLiteral("想法"), QStringLiteral("ab12"));
  local_clock.advance(10);
  const qint64 pinned = one.insert(QStringLiteral("pinned"), QStringLiteral("待办"), std::nullopt);
  one.toggle_pin(pinned);
  // Kept unchanged for the end of the test, where it serves as the stale upload.
  const Json first_list = one.to_cloud_list();
  const ResultRecord up = ApiClient::upload(t1, first_list);
  ASSERT_TRUE(is_true_like(up, "ok")) << up.dump();

  const ResultRecord down = ApiClient::download(t2);
  ASSERT_TRUE(is_true_like(down, "ok")) << down.dump();
  ASSERT_EQ(down["notes"].size(), 3u);
  // Checks JSON types, not just values: a 0 or 1 in place of a boolean, or a number sent as text,
  // would fail.
  for (const auto& n : down["notes"]) {
    for (const char* key : {"id", "createdAt", "updatedAt", "deletedAt"})
      EXPECT_TRUE(n[key].is_number_integer());
    EXPECT_TRUE(n["content"].is_string());
    EXPECT_TRUE(n["tag"].is_string());
    EXPECT_TRUE(n["lockedHash"].is_string() || n["lockedHash"].is_null());
    EXPECT_TRUE(n["isDeleted"].is_boolean());
    EXPECT_TRUE(n["isPinned"].is_boolean());
  }
  two.upsert_from_cloud(down["notes"]);
  EXPECT_EQ(bodies(two), bodies(one));
  const auto two_notes = two.get_all();
  EXPECT_TRUE(std::any_of(two_notes.begin(), two_notes.end(), [](const Note& n) { return n.locked(); }));
  EXPECT_TRUE(std::any_of(two_notes.begin(), two_notes.end(), [](const Note& n) { return n.pinned(); }));

  // One upload has been made so far; registering, logging in and downloading don't count. The 20
  // is the daily limit when the configuration sets none.
  const ResultRecord count = ApiClient::sync_count(t1);
  EXPECT_EQ(result_int(count, "count", -1), 1);
  EXPECT_EQ(result_int(count, "total", -1), 20);

  // The same note edited on both stores: the later edit is the head, the
  // other one comes back as a note of its own, and both stores end with both.
  one.update(shared, QStringLiteral("edited on one"), QStringLiteral("工作"), std::nullopt);
  // Puts the edit on store two a second after the one on store one, which decides which of them
  // becomes the head.
  local_clock.advance(1000);
  qint64 shared_two = 0;
  // Row ids belong to one store, so the note is looked up by its creation time, which both stores
  // share.
  for (const Note& n : two.get_all())
    if (n.created_at == one.get_by_id(shared)->created_at) shared_two = n.id;
  two.update(shared_two, QStringLiteral("edited on two"), QStringLiteral("工作"), std::nullopt);
  ASSERT_TRUE(is_true_like(ApiClient::upload(t1, one.to_cloud_list()), "ok"));
  ASSERT_TRUE(is_true_like(ApiClient::upload(t2, two.to_cloud_list()), "ok"));
  // Runs after both uploads, so each store can receive the other's edit. The 4 notes are the three
  // original ones plus the edit that lost, now a note of its own; the size also rules out an extra
  // copy.
  for (NoteRepo* repo : {&one, &two}) {
    const ResultRecord d = ApiClient::download(repo == &one ? t1 : t2);
    ASSERT_TRUE(is_true_like(d, "ok"));
    repo->upsert_from_cloud(d["notes"]);
    const auto b = bodies(*repo);
    EXPECT_TRUE(b.count(QStringLiteral("edited on one"))) << (repo == &one ? "one" : "two");
    EXPECT_TRUE(b.count(QStringLiteral("edited on two"))) << (repo == &one ? "one" : "two");
    EXPECT_EQ(repo->get_all().size(), 4u);
  }

  // A stale upload (the very first list) after the newer ones changes nothing;
  // the same upload twice adds no note and no revision.
  const std::size_t revisions = revision_count("alice");
  // The whole list is compared later, order and all fields included, so even a changed timestamp
  // would show.
  const Json before = ApiClient::download(t1)["notes"];
  ASSERT_TRUE(is_true_like(ApiClient::upload(t1, first_list), "ok"));
  ASSERT_TRUE(is_true_like(ApiClient::upload(t2, two.to_cloud_list()), "ok"));
  ASSERT_TRUE(is_true_like(ApiClient::upload(t2, two.to_cloud_list()), "ok"));
  EXPECT_EQ(ApiClient::download(t1)["notes"], before);
  EXPECT_EQ(revision_count("alice"), revisions);
  // One first upload, two after the edits and three repeats make 6. The count belongs to the
  // account, not the session, and an upload that changes nothing counts as well.
  EXPECT_EQ(result_int(ApiClient::sync_count(t2), "count", -1), 6);
}

// Sends a series of bad requests and expects a Chinese error for each, then moves the service's
// clock to test how sessions and captchas expire.
TEST_P(ServiceTest, FailuresAreRefusedInChinese) {
  start();
  const QString token = register_user(QStringLiteral("bob"), QStringLiteral("right"));
  // A second session of the same user, left unused until the clock has moved on; the first one is
  // used all along.
  const QString expired =
      result_text(ApiClient::login(QStringLiteral("bob"), QStringLiteral("right")), "token");

  // This captcha is shared by two cases below. The duplicate name spends it with the right answer,
  // so the next case can be refused although its answer is right too.
  const ResultRecord c = ApiClient::get_captcha();
  const QString id = result_text(c, "captchaId");
  struct Case {
    const char* name;
    ResultRecord record;
  };
  // The requests are sent while the list is being built. Braced initialisers run from left to
  // right, so the order of the entries is the order of the requests, and the two that share a
  // captcha must keep theirs.
  const std::vector<Case> cases = {
      {"wrong password", ApiClient::login(QStringLiteral("bob"), QStringLiteral("wrong"))},
      {"unknown user", ApiClient::login(QStringLiteral("nobody"), QStringLiteral("right"))},
      {"missing token", ApiClient::download(QString())},
      {"wrong token", ApiClient::upload(QStringLiteral("not-a-token"), Json::array())},
      {"duplicate name", ApiClient::register_account(QStringLiteral(" bob"), QStringLiteral("x"), QString(),
                                                     id, QString::fromLatin1(CAPTCHA_ANSWER))},
      {"captcha used twice", ApiClient::register_account(QStringLiteral("carol"), QStringLiteral("x"),
                                                         QString(), id, QString::fromLatin1(CAPTCHA_ANSWER))},
      {"wrong captcha", ApiClient::register_account(QStringLiteral("carol"), QStringLiteral("x"), QString(),
                                                    result_text(ApiClient::get_captcha(), "captchaId"),
                                                    QStringLiteral("99999"))},
      {"bad name", ApiClient::register_account(QStringLiteral("a\tb"), QStringLiteral("x"), QString(),
                                               result_text(ApiClient::get_captcha(), "captchaId"),
                                               QString::fromLatin1(CAPTCHA_ANSWER))},
  };
  for (const Case& k : cases) EXPECT_TRUE(failed_in_chinese(k.record)) << k.name << ": " << k.record.dump();
  // An unknown token gets the same words as an expired session, which the check on the second
  // session below repeats.
  EXPECT_EQ(result_text(ApiClient::download(QStringLiteral("not-a-token")), "error"),
            QStringLiteral("登录已过期，请退出登录后重新登录"));

  // Sessions slide: one in use lives on, one left alone expires.
  for (int i = 0; i < 7; ++i) {
    clock.ms += 30 * DAY;
    EXPECT_TRUE(is_true_like(ApiClient::download(token), "ok")) << i;
  }
  const ResultRecord gone = ApiClient::sync_count(expired);
  EXPECT_EQ(result_text(gone, "error"), QStringLiteral("登录已过期，请退出登录后重新登录"));
  // A captcha lives five minutes.
  const QString old = result_text(ApiClient::get_captcha(), "captchaId");
  // One millisecond past the five minutes. The name is new and the answer right, so age is what
  // makes this registration fail.
  clock.ms += 5 * 60 * 1000 + 1;
  EXPECT_TRUE(failed_in_chinese(ApiClient::register_account(
      QStringLiteral("dave"), QStringLiteral("x"), QString(), old, QString::fromLatin1(CAPTCHA_ANSWER))));
}

// Uses up a limit of two just before midnight in Shanghai, then moves past it. The settings must
// be made before start, which copies the configuration.
TEST_P(ServiceTest, DailyLimitFollowsTheConfiguredZone) {
  config.daily_limit = 2;
  config.time_zone = "Asia/Shanghai";
  config.hash_limits = test::quick_hash_limits();
  clock.ms = 1766332740000;  // 2025-12-21 15:59 UTC, 23:59 in Shanghai
  start();
  const QString token = register_user(QStringLiteral("erin"), QStringLiteral("pw"));
  // These records leave out fields such as id, lockedHash and isPinned, so the test also shows
  // that the service accepts a record without them.
  const Json one = Json::parse(R"([{"content":"a","tag":"工作","createdAt":1,"updatedAt":1}])");
  const Json two = Json::parse(R"([{"content":"b","tag":"工作","createdAt":2,"updatedAt":2}])");
  EXPECT_TRUE(is_true_like(ApiClient::upload(token, one), "ok"));
  // The same list again: it adds no note but still uses up the second of the two uploads.
  EXPECT_TRUE(is_true_like(ApiClient::upload(token, one), "ok"));
  const ResultRecord over = ApiClient::upload(token, two);
  EXPECT_EQ(result_text(over, "error"), QStringLiteral("今日同步次数已用完"));
  // Only the first note is there, so the limit was applied before anything from the refused list
  // was stored.
  EXPECT_EQ(ApiClient::download(token)["notes"].size(), 1u) << "the refused upload changed nothing";
  EXPECT_EQ(result_int(ApiClient::sync_count(token), "count", -1), 2);
  // In UTC this is 16:01 on the same day, so a count kept by UTC days would still give 2 below
  // instead of 0.
  clock.ms += 2 * 60 * 1000;  // 00:01 the next day there
  EXPECT_EQ(result_int(ApiClient::sync_count(token), "count", -1), 0);
  EXPECT_TRUE(is_true_like(ApiClient::upload(token, two), "ok"));
}

// Limits live in the database, so a second instance on the same database
// sees the failures of the first.
TEST_P(ServiceTest, FailedLoginsAreLimitedAcrossInstances) {
  // Without a certificate the service speaks plain HTTP, which the bare httplib clients here use.
  config.tls_cert.clear();
  config.tls_key.clear();
  config.registration = Registration::open;
  config.hash_limits = test::quick_hash_limits();
  config.login_failures_per_name = 3;
  config.login_failures_per_address = 5;
  // Both services get the same data folder or connection string, so they share one database while
  // having separate memory.
  test::RunningService a(config), b(config);
  httplib::Client ca("127.0.0.1", a.port()), cb("127.0.0.1", b.port());
  // Gives the status and the parsed body. A request without an answer gives status 0, and a body
  // that isn't JSON doesn't throw.
  auto post = [](httplib::Client& c, const char* path, const Json& body) {
    auto r = c.Post(path, body.dump(), "application/json");
    return std::pair{r ? r->status : 0, r ? Json::parse(r->body, nullptr, false) : Json()};
  };
  ASSERT_EQ(post(ca, "/api/auth/register", {{"username", "fay"}, {"password", "pw"}}).first, 200);
  ASSERT_EQ(post(ca, "/api/auth/register", {{"username", "gus"}, {"password", "pw"}}).first, 200);
  // The failures go to b, a and b in turn, so neither instance has seen three by itself; only a
  // shared count reaches the limit.
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(post(i % 2 ? ca : cb, "/api/auth/login", {{"username", "fay"}, {"password", "no"}}).first, 401);
  // The right password is refused as well, so the limit is checked whatever the password. This
  // refusal isn't counted as a failure, or the address would reach its limit of five one attempt
  // too early below.
  const auto locked = post(cb, "/api/auth/login", {{"username", "fay"}, {"password", "pw"}});
  EXPECT_EQ(locked.first, 429);
  EXPECT_TRUE(locked.second.is_object() && locked.second["ok"] == false);
  // gus from the same address: two more failures reach the address limit.
  EXPECT_EQ(post(ca, "/api/auth/login", {{"username", "gus"}, {"password", "pw"}}).first, 200);
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(post(ca, "/api/auth/login", {{"username", "gus"}, {"password", "no"}}).first, 401);
  // gus has failed only twice, under the limit of 3 per name, so this 429 comes from the address:
  // 3 failures for fay plus 2 for gus. The successful login in between did not clear them.
  EXPECT_EQ(post(cb, "/api/auth/login", {{"username", "gus"}, {"password", "pw"}}).first, 429);
  // The window is given in seconds and the clock runs in milliseconds; the extra one steps just
  // past the end.
  clock.ms += std::int64_t(config.login_window_s) * 1000 + 1;
  EXPECT_EQ(post(cb, "/api/auth/login", {{"username", "fay"}, {"password", "pw"}}).first, 200);
}

// Guesses sent all at once: each is counted before its password is checked,
// so no more than the limit are checked however many arrive together.
TEST_P(ServiceTest, FailedLoginsSentAtOnceAreLimitedToo) {
  config.tls_cert.clear();
  config.tls_key.clear();
  config.registration = Registration::open;
  config.login_failures_per_name = 3;
  config.concurrent_hashes = 1;  // the real hash, one at a time: checks take a while
  test::RunningService s(config);
  httplib::Client c("127.0.0.1", s.port());
  ASSERT_EQ(c.Post("/api/auth/register", R"({"username":"ivy","password":"pw"})", "application/json")->status,
            200);
  // Four times the limit of 3, so 9 of the 12 must be turned away without a password check.
  constexpr int GUESSES = 12;
  // Counted from many threads at once, hence atomic. A missing answer has status 0 and lands in
  // other, which must stay at zero.
  std::atomic<int> refused{0}, checked{0}, other{0};
  std::vector<std::thread> guessers;
  for (int i = 0; i < GUESSES; ++i) {
    guessers.emplace_back([&, i] {
      httplib::Client g("127.0.0.1", s.port());
      // Checked guesses queue for the single hash slot, so the last answer can take a while.
      g.set_read_timeout(60, 0);
      const std::string body = R"({"username":"ivy","password":"guess)" + std::to_string(i) + "\"}";
      const auto r = g.Post("/api/auth/login", body, "application/json");
      const int status = r ? r->status : 0;
      (status == 429 ? refused : status == 401 ? checked : other)++;
    });
  }
  for (auto& t : guessers) t.join();
  EXPECT_EQ(other, 0);
  EXPECT_EQ(checked, 3);
  EXPECT_EQ(refused, GUESSES - 3);
  // The right password is refused too until the window ends;
  // the refusals did not lengthen it.
  EXPECT_EQ(c.Post("/api/auth/login", R"({"username":"ivy","password":"pw"})", "application/json")->status,
            429);
  // The service's clock stood still during the guesses, so the failures all carry the same time,
  // and one step past the window frees the name.
  clock.ms += std::int64_t(config.login_window_s) * 1000 + 1;
  EXPECT_EQ(c.Post("/api/auth/login", R"({"username":"ivy","password":"pw"})", "application/json")->status,
            200);
}

// Behind a proxy the client address is the proxy's word, the last entry of
// the last X-Forwarded-For header; what the client put before it (in the
// same header or a header of its own) changes nothing.
TEST_P(ServiceTest, TheForwardedAddressIsTheProxysLastEntry) {
  config.tls_cert.clear();
  config.tls_key.clear();
  config.registration = Registration::open;
  config.hash_limits = test::quick_hash_limits();
  config.trust_forwarded_for = true;
  // Two failures fill an address, so the third attempt shows which address the service counted.
  config.login_failures_per_address = 2;
  test::RunningService s(config);
  httplib::Client c("127.0.0.1", s.port());
  struct Case {
    const char* name;
    std::vector<std::string> headers;  // {i}: a different made-up address each attempt
  };
  // Each case ends in a different proxy address, so failures from one case don't count against the
  // next.
  const std::vector<Case> cases = {
      {"appended to the client's header", {"203.0.113.{i}, 10.0.0.1"}},
      {"a header of its own after the client's", {"203.0.113.{i}", "10.0.0.2"}},
      {"after the client's list", {"203.0.113.{i}, 198.51.100.{i}", " 10.0.0.3 "}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    std::vector<int> statuses;
    for (int i = 0; i < 3; ++i) {
      httplib::Headers h;
      // Takes a copy of the header text, since the placeholder is filled in anew for each attempt
      // and the case is constant.
      for (std::string v : k.headers) {
        const auto at = v.find("{i}");
        if (at != std::string::npos) v.replace(at, 3, std::to_string(i));
        // The header collection allows equal names and keeps them in the order added, so in the
        // second case the proxy's header stays last.
        h.emplace("X-Forwarded-For", v);
      }
      // A new name for each attempt within a case keeps the limit per name out of it.
      const std::string body = R"({"username":"u)" + std::to_string(i) + R"(","password":"no"})";
      const auto r = c.Post("/api/auth/login", h, body, "application/json");
      statuses.push_back(r ? r->status : 0);
    }
    // Two checked failures fill the address and the third is refused. If the made-up entries were
    // used, each attempt would seem to come from elsewhere and all three would give 401.
    EXPECT_EQ(statuses, (std::vector<int>{401, 401, 429}));
  }
}

// Registers under low limits, starts a second service with higher ones on the same database, and
// expects a login to replace the stored hash.
TEST_P(ServiceTest, PasswordsAreRehashedWhenTheLimitsChange) {
  config.tls_cert.clear();
  config.tls_key.clear();
  config.registration = Registration::open;
  config.hash_limits = test::quick_hash_limits();
  {
    // This service ends with the block, before the second one starts; the account stays in the
    // database with its old hash.
    test::RunningService old(config);
    httplib::Client c("127.0.0.1", old.port());
    ASSERT_EQ(
        c.Post("/api/auth/register", R"({"username":"hal","password":"pw"})", "application/json")->status,
        200);
  }
  config.hash_limits = interactive_limits();
  test::RunningService now(config);
  const std::string before = now.service().storage().find_user("hal")->password_hash;
  // Makes sure the stored hash really is out of date, otherwise the checks after the login would
  // prove nothing.
  EXPECT_TRUE(needs_rehash(before, interactive_limits()));
  httplib::Client c("127.0.0.1", now.port());
  // A login is where the password is at hand in plain text, so it is the moment a new hash can be
  // made.
  ASSERT_EQ(c.Post("/api/auth/login", R"({"username":"hal","password":"pw"})", "application/json")->status,
            200);
  const std::string after = now.service().storage().find_user("hal")->password_hash;
  EXPECT_EQ(after.rfind("$argon2id$", 0), 0u);
  EXPECT_FALSE(needs_rehash(after, interactive_limits()));
  EXPECT_TRUE(verify_password(after, "pw"));
  // A second login has to work against the replaced hash.
  ASSERT_EQ(c.Post("/api/auth/login", R"({"username":"hal","password":"pw"})", "application/json")->status,
            200);
}

// Runs one registration per case against a service in that mode, with a small local server
// answering the Turnstile checks and counting them.
TEST_P(ServiceTest, RegistrationModes) {
  config.tls_cert.clear();
  config.tls_key.clear();
  config.hash_limits = test::quick_hash_limits();
  // The Turnstile siteverify stand-in: only "good" with our secret passes.
  httplib::Server verify;
  std::atomic<int> checks{0};
  verify.Post("/siteverify", [&](const httplib::Request& req, httplib::Response& res) {
    ++checks;
    const bool good = req.get_param_value("secret") == "s3cret" && req.get_param_value("response") == "good";
    res.set_content(good ? R"({"success":true})" : R"({"success":false})", "application/json");
  });
  // Binding first makes the port known before the thread starts; it goes into the verify address
  // of each case.
  const int vport = verify.bind_to_any_port("127.0.0.1");
  std::thread vthread([&] { verify.listen_after_bind(); });
  while (!verify.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));

  struct Case {
    Registration mode;
    std::string extra;  // members added to the request
    int status;
  };
  const std::vector<Case> cases = {
      {Registration::open, "", 200},
      {Registration::closed, "", 403},
      {Registration::turnstile, R"(,"turnstileToken":"good")", 200},
      {Registration::turnstile, R"(,"turnstileToken":"bad")", 403},
      {Registration::turnstile, "", 403},
      {Registration::captcha, R"(,"captchaId":"made-up","captchaAnswer":"12345")", 403},
  };
  int n = 0;
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(registration_name(k.mode)) + k.extra);
    // Each case changes its own copy and gets a new database, so no account or limit carries over.
    Config c = config;
    std::string why;
    QTemporaryDir fresh;
    ASSERT_TRUE(test::storage_config(GetParam(), fresh, c, &why)) << why;
    c.registration = k.mode;
    c.turnstile_secret = "s3cret";
    c.turnstile_verify_url = "http://127.0.0.1:" + std::to_string(vport) + "/siteverify";
    test::RunningService s(c);
    httplib::Client client("127.0.0.1", s.port());
    // The extra text begins with its own comma, so it fits after the password: the third case
    // sends {"username":"u2","password":"pw","turnstileToken":"good"}.
    const std::string body =
        R"({"username":"u)" + std::to_string(n++) + R"(","password":"pw")" + k.extra + "}";
    const auto r = client.Post("/api/auth/register", body, "application/json");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, k.status) << r->body;
    const Json j = Json::parse(r->body, nullptr, false);
    EXPECT_EQ(j["ok"], k.status == 200);
    if (k.status == 200) {
      EXPECT_EQ(j["token"].get<std::string>().size(), 43u);
    } else {
      EXPECT_TRUE(failed_in_chinese(j));
    }
    // The captcha route answers only in captcha mode; in the other modes it must not exist.
    if (k.mode != Registration::captcha) {
      EXPECT_EQ(client.Get("/api/auth/captcha")->status, 404);
    }
  }
  // The good and the bad token make two checks. The case without a token is refused before a
  // request goes out.
  EXPECT_EQ(checks, 2) << "no token is not sent for checking";
  // Makes the listening call return; without it the join below would wait forever.
  verify.stop();
  vthread.join();
}

// Makes two puzzles and checks the form of the first, then that the second differs.
TEST(Captcha, IsAFreshSvgPuzzleEachTime) {
  init_crypto();
  const Captcha a = make_captcha(), b = make_captcha();
  EXPECT_EQ(a.answer.size(), 5u);
  EXPECT_TRUE(std::all_of(a.answer.begin(), a.answer.end(), ::isdigit));
  EXPECT_EQ(a.svg.rfind("<svg", 0), 0u);
  // Searches for the five digits as one run of text, so a picture that simply printed the answer
  // would fail.
  EXPECT_EQ(a.svg.find(a.answer), std::string::npos) << "the answer is not in the markup";
  EXPECT_NE(a.svg, b.svg);
}

TEST(Accounts, NamesAreTrimmedAndBounded) {
  init_crypto();
  const std::string sixty_four(64, 'x');
  EXPECT_EQ(normalise_username("  alice\u3000"), "alice");
  EXPECT_EQ(normalise_username(sixty_four), sixty_four);
  // 21 letters and two emoji come back unchanged, so characters outside ASCII aren't cut or
  // replaced.
  EXPECT_EQ(normalise_username(std::string(21, 'x') + "😀😀"), std::string(21, 'x') + "😀😀");
  std::string long_emoji;
  // 64 emoji take 256 bytes in UTF-8 and still pass, so the limit of 64 counts characters rather
  // than bytes or UTF-16 units.
  for (int i = 0; i < 64; ++i) long_emoji += "😀";
  EXPECT_TRUE(normalise_username(long_emoji)) << "64 characters, 128 UTF-16 units";
  // Covers empty and blank names, 65 characters in two forms, and the control characters newline,
  // U+007F and U+0085. The last literal is split because a hex escape would otherwise take the
  // following b as another digit.
  for (const std::string& bad : {std::string(), std::string("   "), sixty_four + "x", long_emoji + "a",
                                 std::string("a\nb"), std::string("a\x7f"),
                                 std::string("a\xc2\x85"
                                             "b")})
    EXPECT_FALSE(normalise_username(bad)) << bad;
  EXPECT_EQ(new_token().size(), 43u);
  EXPECT_NE(new_token(), new_token());
  // The published SHA-256 test value for "abc", which also fixes the output as lower-case hex.
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// Fills both slots without waiting, sees a third request time out, then has another thread free a
// slot while this one waits.
TEST(Accounts, HashGateBoundsConcurrentHashes) {
  HashGate gate(2);
  EXPECT_TRUE(gate.acquire(std::chrono::milliseconds(0)));
  EXPECT_TRUE(gate.acquire(std::chrono::milliseconds(0)));
  EXPECT_FALSE(gate.acquire(std::chrono::milliseconds(20))) << "both slots taken";
  // Releases a slot this thread never took: the gate counts slots and doesn't tie them to the
  // thread that acquired them.
  std::thread later([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    gate.release();
  });
  // The long limit is just an upper bound; the call should return soon after the release, about 20
  // ms in.
  EXPECT_TRUE(gate.acquire(std::chrono::seconds(10))) << "a released slot is handed on";
  later.join();
}

INSTANTIATE_TEST_SUITE_P(Engines, ServiceTest, ::testing::Values(Engine::sqlite, Engine::postgres),
                         [](const auto& info) { return engine_name(info.param); });

}  // namespace
}  // namespace kwillo::sync
