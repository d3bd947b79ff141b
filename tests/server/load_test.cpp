// A bounded load test on loopback: 50 accounts with several clients each
// upload and download at once for a fixed number of rounds, beside one
// upload of 10,000 notes. Afterwards every note is there and no request
// failed. Prints requests per second and latency percentiles.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

#include "cloud/api_client.h"
#include "cloud/true_like.h"
#include "tests/server/server_fixture.h"

namespace kwillo::sync {
namespace {

using Json = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;

// 50 accounts with 3 clients make 150 client threads. Each adds 4 * 5 = 20 notes, so an account
// ends with 60 notes, which the final count relies on.
constexpr int ACCOUNTS = 50;
constexpr int CLIENTS = 3;
constexpr int ROUNDS = 4;
constexpr int NOTES_PER_ROUND = 5;
// A sanitizer build runs several times slower: there the 10,000-note upload
// runs after the load rather than beside it, to stay clear of the client's
// 15 s on a small machine.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool BIG_UPLOAD_ALONGSIDE = false;
#else
constexpr bool BIG_UPLOAD_ALONGSIDE = true;
#endif

// Builds a full record in the shape the upload takes. The id is only the creation time modulo
// 100000, so ids repeat: the big upload uses 0 to 9999 and account 0's clients 0 to 59. The final
// count holds only if the service doesn't merge notes by id.
Json note(std::int64_t created, const std::string& content) {
  return Json{{"id", created % 100000}, {"content", content},    {"tag", "工作"},
              {"createdAt", created},   {"lockedHash", nullptr}, {"updatedAt", created},
              {"isDeleted", false},     {"deletedAt", 0},        {"isPinned", false}};
}

class LoadTest : public ::testing::TestWithParam<Engine> {};

// Sets up accounts and tokens one after another, starts the threads, joins them, and only then
// checks the contents and prints the figures. The temporary folder is declared before the server,
// so it outlives the service that stores its data there.
TEST_P(LoadTest, ManyAccountsAtOnceLoseNothing) {
  QTemporaryDir dir;
  Config config;
  std::string why;
  if (!test::storage_config(GetParam(), dir, config, &why)) GTEST_SKIP() << why;
  config.registration = Registration::open;
  config.hash_limits = test::quick_hash_limits();
  // Account 0 makes the most uploads, 3 * 4 from its clients plus the big one, 13 in all, so the
  // daily limit never plays a part.
  config.daily_limit = 1000;
  test::RunningService server(config);
  set_base_url_for_tests(server.base_url());

  // Filled completely before a thread starts and only read afterwards, so the threads share it
  // without a lock. Client 1 of account 2 finds its token at 2 * 3 + 1 = 7.
  std::vector<QString> tokens(ACCOUNTS * CLIENTS);
  for (int a = 0; a < ACCOUNTS; ++a) {
    const QString name = QStringLiteral("load%1").arg(a);
    const ResultRecord r = ApiClient::_req("POST", "/api/auth/register", QString(),
                                           Json{{"username", name.toStdString()}, {"password", "pw"}});
    ASSERT_TRUE(is_true_like(r, "ok")) << r.dump();
    for (int c = 0; c < CLIENTS; ++c) {
      const ResultRecord l = ApiClient::login(name, QStringLiteral("pw"));
      ASSERT_TRUE(is_true_like(l, "ok")) << l.dump();
      tokens[std::size_t(a * CLIENTS + c)] = result_text(l, "token");
    }
  }

  std::mutex mutex;
  std::vector<double> latencies_ms;
  std::vector<std::string> failures;
  // Runs one request and records its time and, on failure, its answer. The clock is read before
  // the lock is taken, so waiting for the mutex doesn't count as latency. Failures are collected
  // here and judged once after the join.
  auto timed = [&](auto call) {
    const auto t0 = Clock::now();
    ResultRecord r = call();
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    std::lock_guard lock(mutex);
    latencies_ms.push_back(ms);
    if (!is_true_like(r, "ok")) failures.push_back(r.dump());
    return r;
  };

  // One account's full upload of 10,000 notes while the others work.
  Json big = Json::array();
  // These creation times start 100,000,000,000 ms before those of the clients, so none coincide in
  // account 0. The contents are all alike, which is why only the final count, not the set of
  // contents, can tell whether one is missing.
  for (int i = 0; i < 10000; ++i) big.push_back(note(1600000000000LL + i, "ENC:" + std::string(150, 'b')));
  const QString big_token = tokens[0];
  double big_ms = 0;
  bool big_ok = false;

  const auto start = Clock::now();
  std::vector<std::thread> threads;
  // Bypasses timed, so this one slow request stays out of the percentiles. Its two results are
  // written without a lock and read only after the thread is joined or the direct call has
  // returned.
  auto big_upload = [&] {
    const auto t0 = Clock::now();
    big_ok = is_true_like(ApiClient::upload(big_token, big), "ok");
    big_ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  };
  if (BIG_UPLOAD_ALONGSIDE) threads.emplace_back(big_upload);
  for (int a = 0; a < ACCOUNTS; ++a) {
    for (int c = 0; c < CLIENTS; ++c) {
      // The account and client numbers are captured by value because the loops go on changing them
      // while the threads run.
      threads.emplace_back([&, a, c] {
        const QString token = tokens[std::size_t(a * CLIENTS + c)];
        Json mine = Json::array();
        for (int r = 0; r < ROUNDS; ++r) {
          for (int n = 0; n < NOTES_PER_ROUND; ++n) {
            // Gives each note of an account its own creation time: client 2, round 3, note 4 gets
            // offset (2 * 4 + 3) * 5 + 4 = 59, the highest. Other accounts use the same times, so
            // notes leaking between accounts would show up too.
            const std::int64_t created = 1700000000000LL + (c * ROUNDS + r) * NOTES_PER_ROUND + n;
            mine.push_back(note(created, "ENC:a" + std::to_string(a) + "c" + std::to_string(c) + "r" +
                                             std::to_string(r) + "n" + std::to_string(n)));
          }
          // The list keeps growing, so rounds send 5, 10, 15 and then 20 notes. Later uploads
          // repeat the earlier notes, and the service has to recognise them rather than store them
          // twice.
          timed([&] { return ApiClient::upload(token, mine); });
          timed([&] { return ApiClient::download(token); });
        }
      });
    }
  }
  for (auto& t : threads) t.join();
  // Taken after the join, so it includes the big upload when that runs alongside; the rate printed
  // below divides by this whole span.
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (!BIG_UPLOAD_ALONGSIDE) big_upload();

  EXPECT_TRUE(failures.empty()) << failures.size() << " failed, first: " << failures.front();
  EXPECT_TRUE(big_ok);
  // Every note of every account is there.
  for (int a = 0; a < ACCOUNTS; ++a) {
    // Any of the account's sessions would do; the first one must also see what the other two
    // uploaded.
    const ResultRecord d = ApiClient::download(tokens[std::size_t(a * CLIENTS)]);
    ASSERT_TRUE(is_true_like(d, "ok"));
    std::set<std::string> contents;
    for (const auto& n : d["notes"]) contents.insert(n["content"].get<std::string>());
    for (int c = 0; c < CLIENTS; ++c)
      for (int r = 0; r < ROUNDS; ++r)
        for (int n = 0; n < NOTES_PER_ROUND; ++n) {
          const std::string want = "ENC:a" + std::to_string(a) + "c" + std::to_string(c) + "r" +
                                   std::to_string(r) + "n" + std::to_string(n);
          EXPECT_TRUE(contents.count(want)) << want;
        }
    // Counts the raw list, since the set above would hide duplicates: 60 notes, or 10,060 for
    // account 0.
    EXPECT_EQ(d["notes"].size(), std::size_t(CLIENTS * ROUNDS * NOTES_PER_ROUND) + (a == 0 ? 10000 : 0));
  }
  set_base_url_for_tests({});

  std::sort(latencies_ms.begin(), latencies_ms.end());
  // Needs the sorted, non-empty list. With 150 * 4 * 2 = 1200 requests, p50 reads index 599 and
  // p99 index 1187, both rounded down.
  const auto pct = [&](double p) { return latencies_ms[std::size_t(p * double(latencies_ms.size() - 1))]; };
  std::printf(
      "load (%s): %zu requests from %d clients in %.2f s: %.0f req/s, p50 %.1f ms, p99 %.1f ms; "
      "10,000-note upload %s: %.0f ms\n",
      test::engine_name(GetParam()).c_str(), latencies_ms.size(), ACCOUNTS * CLIENTS, seconds,
      double(latencies_ms.size()) / seconds, pct(0.5), pct(0.99),
      BIG_UPLOAD_ALONGSIDE ? "alongside" : "after", big_ms);
}

INSTANTIATE_TEST_SUITE_P(Engines, LoadTest, ::testing::Values(Engine::sqlite, Engine::postgres),
                         [](const auto& info) { return test::engine_name(info.param); });

}  // namespace
}  // namespace kwillo::sync
