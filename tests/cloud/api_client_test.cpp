/*
 * Runs the client of the sync service against a local test server and checks both ends of each
 * call: the request the server recorded and the result record the caller receives. Failures of
 * transport, status or format are expected as records with a false "ok" and an error text, not as
 * exceptions. Base URL, time-outs and CA bundle are settings shared by the whole process, so a
 * test has to set them before its calls and put them back afterwards. The fixture does this for
 * the plain HTTP tests, while the TLS tests do it themselves.
 */
#include "cloud/api_client.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "cloud/http_client.h"
#include "cloud/true_like.h"
#include "tests/cloud/test_server.h"

namespace kwillo {
namespace {

using Json = nlohmann::ordered_json;
using test::Canned;
using test::TestSyncServer;

// rfind with position 0 can match only at the start, so it does not search the rest of a long
// text.
bool starts_with(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

// A missing error reads as an empty string. The record must be a JSON object, because value()
// throws for other types.
std::string error_of(const ResultRecord& r) { return r.value("error", std::string()); }

class ApiClientTest : public ::testing::Test {
 protected:
  // The server is a member and is therefore built before SetUp runs, so its address is known here.
  void SetUp() override { set_base_url_for_tests(server.base_url()); }
  void TearDown() override {
    set_base_url_for_tests({});
    set_timeouts_for_tests(std::nullopt);
    set_ca_bundle_for_tests({});
  }

  TestSyncServer server;
};

TEST(TrueLike, FollowsTheServiceRules) {
  // Only an empty string is false among strings, so "0" and "false" in quotes are true. Arrays and
  // objects go by whether they have elements, not by what those are. The last number is 2^64 - 1,
  // which fits only an unsigned 64-bit integer.
  const std::vector<std::pair<const char*, bool>> cases = {
      {"true", true}, {"false", false}, {"null", false}, {"0", false},        {"0.0", false},
      {"-1", true},   {"0.5", true},    {"\"\"", false}, {"\"0\"", true},     {"\"false\"", true},
      {"[]", false},  {"[0]", true},    {"{}", false},   {"{\"a\":0}", true}, {"18446744073709551615", true}};
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(is_true_like(Json::parse(text)), expected) << text;
    EXPECT_EQ(is_true_like(Json{{"ok", Json::parse(text)}}, "ok"), expected) << text;
  }
  // A missing key and a value that is not an object both read as false instead of throwing.
  EXPECT_FALSE(is_true_like(Json{{"other", true}}, "ok"));
  EXPECT_FALSE(is_true_like(Json::array({true}), "ok"));
}

TEST(ResultReaders, WrongTypesReadAsAbsent) {
  // A number written as 20.0 still reads as the integer 20. Text, a fraction and a number too
  // large for the result count as absent and give the fallback.
  const Json r = Json::parse(
      R"({"token":"t-1","error":"失败了","count":3,"total":20.0,"n":"7","f":1.5,"big":18446744073709551615})");
  EXPECT_EQ(result_text(r, "token"), QStringLiteral("t-1"));
  EXPECT_EQ(result_error(r), QStringLiteral("失败了"));
  EXPECT_EQ(result_int(r, "count", 0), 3);
  EXPECT_EQ(result_int(r, "total", 0), 20);
  // The fallback 20 differs from what a lenient reading would give, such as 7 for "7" or 1 for
  // 1.5, so a conversion could not pass unnoticed.
  for (const char* key : {"n", "f", "big", "missing"}) EXPECT_EQ(result_int(r, key, 20), 20) << key;
  const Json odd = Json::parse(R"({"token":5,"error":""})");
  EXPECT_EQ(result_text(odd, "token"), QString());
  // An empty error counts as no error, and so does one that is not a string.
  EXPECT_EQ(result_error(odd), std::nullopt);
  EXPECT_EQ(result_error(Json::parse(R"({"error":{"code":1}})")), std::nullopt);
  EXPECT_EQ(result_int(Json::array(), "count", 0), 0);
}

// Each operation as the service receives it: method, path, headers, body bytes.
TEST_F(ApiClientTest, SendsEachOperationAsSpecified) {
  const std::string token = server.add_account("alice", "pw");
  // ordered_json keeps keys in the order they were written, which is what allows the upload body
  // to be compared byte by byte below.
  const Json notes =
      Json::parse(R"([{"id":1,"content":"ENC:abc","tag":"工作","createdAt":1700000000000,"lockedHash":null,)"
                  R"("updatedAt":1700000000000,"isDeleted":false,"deletedAt":0,"isPinned":true}])");
  const QString qtoken = QString::fromStdString(token);

  struct Case {
    const char* name;
    std::function<ResultRecord()> call;
    const char* method;
    const char* path;
    const char* body;  // exact bytes; empty for none
    bool bearer;
  };
  const std::vector<Case> cases = {
      {"login", [] { return ApiClient::login(QStringLiteral("张三 "), QStringLiteral(" p😀w")); }, "POST",
       "/api/auth/login", R"({"username":"\u5f20\u4e09 ","password":" p\ud83d\ude00w"})", false},
      {"captcha", [] { return ApiClient::get_captcha(); }, "GET", "/api/auth/captcha", "", false},
      {"register",
       [] {
         return ApiClient::register_account(QStringLiteral("bob"), QStringLiteral("pw"),
                                            QStringLiteral("鲍勃"), QStringLiteral("c-1"),
                                            QStringLiteral("2"));
       },
       "POST", "/api/auth/register",
       R"({"username":"bob","password":"pw","nickname":"\u9c8d\u52c3","captchaId":"c-1","captchaAnswer":"2"})",
       false},
      {"register_with_turnstile",
       [] {
         return ApiClient::register_with_turnstile(QStringLiteral("carol"), QStringLiteral("pw"),
                                                   QStringLiteral("carol"), QStringLiteral("tt-1"));
       },
       "POST", "/api/auth/register",
       R"({"username":"carol","password":"pw","nickname":"carol","turnstileToken":"tt-1"})", false},
      {"upload", [&] { return ApiClient::upload(qtoken, notes); }, "POST", "/api/sync/upload",
       R"({"notes":[{"id":1,"content":"ENC:abc","tag":"\u5de5\u4f5c","createdAt":1700000000000,"lockedHash":null,)"
       R"("updatedAt":1700000000000,"isDeleted":false,"deletedAt":0,"isPinned":true}]})",
       true},
      {"download", [&] { return ApiClient::download(qtoken); }, "GET", "/api/sync/download", "", true},
      {"sync_count", [&] { return ApiClient::sync_count(qtoken); }, "GET", "/api/sync/count", "", true},
      {"download without token", [] { return ApiClient::download(QString()); }, "GET", "/api/sync/download",
       "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Empties the log so that requests[0] belongs to this row. What the call returns does not
    // matter here, only what arrived.
    server.clear_requests();
    c.call();
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& r = requests[0];
    EXPECT_EQ(r.method, c.method);
    EXPECT_EQ(r.path, c.path);
    EXPECT_EQ(r.body, c.body);
    // Expected for each operation, also for the GET requests that have no body.
    EXPECT_EQ(r.header("Content-Type"), "application/json");
    EXPECT_EQ(r.header("User-Agent"), "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 KW3.8");
    // Presence is checked apart from the value: with an empty token the header must be missing
    // altogether, not sent with nothing after "Bearer".
    EXPECT_EQ(r.has_header("Authorization"), c.bearer);
    if (c.bearer) {
      EXPECT_EQ(r.header("Authorization"), "Bearer " + token);
    }
  }
}

TEST_F(ApiClientTest, ServiceRepliesComeBackUnchanged) {
  const std::string token = server.add_account("alice", "pw");
  const ResultRecord login = ApiClient::login(QStringLiteral("alice"), QStringLiteral("pw"));
  EXPECT_EQ(login, Json::parse(R"({"ok":true,"token":")" + token + R"(","username":"alice"})"));
  // A refusal is a JSON object too: returned as it is, whatever its status.
  EXPECT_EQ(ApiClient::login(QStringLiteral("alice"), QStringLiteral("wrong")),
            Json::parse(R"({"ok":false,"error":"用户名或密码错误"})"));
  EXPECT_EQ(ApiClient::download(QString()), Json::parse(R"({"ok":false,"error":"登录已过期，请重新登录"})"));

  const Json notes = Json::parse(R"([{"createdAt":1,"content":"<p>笔记</p>","tag":"工作"}])");
  EXPECT_TRUE(is_true_like(ApiClient::upload(QString::fromStdString(token), notes), "ok"));
  const ResultRecord down = ApiClient::download(QString::fromStdString(token));
  EXPECT_TRUE(is_true_like(down, "ok"));
  // The uploaded list comes back equal, including its markup and Chinese text, so escaping on the
  // way out loses nothing.
  EXPECT_EQ(down["notes"], notes);
  // The server reports 2 after one upload and one download with this token; the refused download
  // without a token adds nothing.
  EXPECT_EQ(ApiClient::sync_count(QString::fromStdString(token)),
            Json::parse(R"({"ok":true,"count":2,"total":20})"));
}

TEST_F(ApiClientTest, FailuresBecomeResultRecords) {
  const QString token = QString::fromStdString(server.add_account("alice", "pw"));
  // Each row sets either exact or error_prefix. The prefix must not be null when exact is, since
  // the checks below build a std::string from it.
  struct Case {
    const char* name;
    std::function<void()> arrange;
    const char* exact;         // the whole record, or null
    const char* error_prefix;  // else: ok false and an error beginning so
  };
  // The body is looked at before the status: a JSON object is passed on as it is, even with 401 or
  // 503 or without "ok". Anything else gives "HTTP" and the number for an error status, and a
  // network error for a 200 reply. Arrays are valid JSON but no result record, so they fall in the
  // second group.
  const std::vector<Case> cases = {
      {"401 with JSON", [&] { server.set_canned(Canned::unauthorized_json); },
       R"({"ok":false,"error":"未登录"})", nullptr},
      {"500 with HTML", [&] { server.set_canned(Canned::server_error_html); },
       R"({"ok":false,"error":"HTTP 500"})", nullptr},
      {"200 not JSON", [&] { server.set_canned(Canned::ok_not_json); }, nullptr, "网络错误: "},
      {"200 empty", [&] { server.set_custom_reply(200, "application/json", ""); }, nullptr, "网络错误: "},
      {"200 JSON array", [&] { server.set_custom_reply(200, "application/json", "[1,2]"); }, nullptr,
       "网络错误: "},
      {"200 not UTF-8",
       [&] { server.set_custom_reply(200, "application/json", "{\"ok\":true,\"e\":\"\xff\"}"); }, nullptr,
       "网络错误: "},
      {"200 without ok", [&] { server.set_custom_reply(200, "application/json", R"({"count":3})"); },
       R"({"count":3})", nullptr},
      {"201 with a true-like ok",
       [&] { server.set_custom_reply(201, "application/json", R"({"ok":1,"x":[]})"); }, R"({"ok":1,"x":[]})",
       nullptr},
      {"503 JSON without error", [&] { server.set_custom_reply(503, "application/json", R"({"ok":false})"); },
       R"({"ok":false})", nullptr},
      {"404 JSON array", [&] { server.set_custom_reply(404, "application/json", R"(["missing"])"); },
       R"({"ok":false,"error":"HTTP 404"})", nullptr},
      // Copying such a tree on its way to the window would recurse 100,000 deep.
      {"200 nested 100,000 deep",
       [&] {
         server.set_custom_reply(200, "application/json",
                                 "{\"ok\":true,\"notes\":" + std::string(100000, '[') + std::string(100000, ']') + "}");
       },
       nullptr, "网络错误: "},
      {"500 nested 100,000 deep",
       [&] { server.set_custom_reply(500, "application/json", std::string(100000, '[') + std::string(100000, ']')); },
       R"({"ok":false,"error":"HTTP 500"})", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The rows share one server, so each has to set its own reply before the call.
    c.arrange();
    const ResultRecord r = ApiClient::download(token);
    ASSERT_TRUE(r.is_object());
    if (c.exact) {
      EXPECT_EQ(r, Json::parse(c.exact));
    } else {
      EXPECT_EQ(r.size(), 2u);
      // The default is true, so a record without "ok" fails here instead of passing as a refusal.
      EXPECT_EQ(r.value("ok", true), false);
      EXPECT_TRUE(starts_with(error_of(r), c.error_prefix)) << error_of(r);
      // The error has to say something after the prefix; the prefix alone would tell the user
      // nothing.
      EXPECT_GT(error_of(r).size(), std::string(c.error_prefix).size());
    }
  }
}

TEST_F(ApiClientTest, RedirectIsFollowedWithTheSameRequest) {
  server.add_account("alice", "pw");
  server.set_canned(Canned::redirect);
  EXPECT_TRUE(is_true_like(ApiClient::login(QStringLiteral("alice"), QStringLiteral("pw")), "ok"));
  const auto requests = server.requests();
  // The log holds the original request and the repeated one. HTTP clients commonly turn a
  // redirected POST into a GET without a body, which would lose the login, so method and body are
  // both compared.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].method, "POST");
  EXPECT_EQ(requests[1].path, "/moved/api/auth/login");
  EXPECT_EQ(requests[1].body, requests[0].body);
}

TEST_F(ApiClientTest, NoServiceIsANetworkError) {
  // The base URL still points at the stopped server, so the connection itself fails and there is
  // no HTTP status to report.
  server.stop();
  const ResultRecord r = ApiClient::login(QStringLiteral("alice"), QStringLiteral("pw"));
  EXPECT_FALSE(is_true_like(r, "ok"));
  EXPECT_TRUE(starts_with(error_of(r), "网络错误: ")) << error_of(r);
}

TEST_F(ApiClientTest, StalledServiceEndsThroughTheTimeout) {
  set_timeouts_for_tests(HttpTimeoutCap{std::chrono::milliseconds(1000), std::chrono::seconds(1)});
  server.set_canned(Canned::stall);
  const ResultRecord r = ApiClient::sync_count(QStringLiteral("t"));
  // Comes after the call has returned, so the release cannot be what ended it.
  server.release_stalled();
  EXPECT_FALSE(is_true_like(r, "ok"));
  EXPECT_TRUE(starts_with(error_of(r), "网络错误: ")) << error_of(r);
}

// The time-out is for each wait for data, not a minimum average speed: a
// reply that keeps coming, a byte at a time, is read whole; one that stops
// is ended once nothing came for the time-out.
TEST_F(ApiClientTest, TimeoutIsForEachWaitForData) {
  // Gaps of 1200 ms stay below the 2 s allowed for each wait, yet two of them already add up to
  // 2400 ms. A limit on the whole reply would therefore cut it off.
  set_timeouts_for_tests(HttpTimeoutCap{std::chrono::milliseconds(1000), std::chrono::seconds(2)});
  server.set_drip(std::chrono::milliseconds(1200), 3);
  const ResultRecord slow = ApiClient::sync_count(QStringLiteral("t"));
  EXPECT_TRUE(is_true_like(slow, "ok")) << slow.dump();

  // Now the gaps of 100 ms are well within the 500 ms wait, so only the stall after them can
  // trigger the time-out.
  set_timeouts_for_tests(HttpTimeoutCap{std::chrono::milliseconds(1000), std::chrono::milliseconds(500)});
  server.set_drip(std::chrono::milliseconds(100), 3, /*stall_after=*/true);
  const auto started = std::chrono::steady_clock::now();
  const ResultRecord stopped = ApiClient::sync_count(QStringLiteral("t"));
  const auto took = std::chrono::steady_clock::now() - started;
  server.release_stalled();
  EXPECT_FALSE(is_true_like(stopped, "ok"));
  EXPECT_TRUE(starts_with(error_of(stopped), "网络错误: ")) << error_of(stopped);
  EXPECT_LT(took, std::chrono::seconds(10));  // ended by the time-out, not by the server's release
}

TEST_F(ApiClientTest, CallsFromSeveralThreadsKeepApart) {
  constexpr int THREADS = 8;
  for (int i = 0; i < THREADS; ++i) server.add_account("user" + std::to_string(i), "pw" + std::to_string(i));
  // Sized before the threads start, so each thread writes only its own element and the vector
  // never reallocates. That is why no lock is needed.
  std::vector<ResultRecord> downloads(THREADS);
  std::vector<std::thread> threads;
  for (int i = 0; i < THREADS; ++i) {
    // The index is captured by value because the loop goes on changing it while the threads run.
    // The vector is captured by reference and outlives them, as they are joined below.
    threads.emplace_back([i, &downloads] {
      const std::string n = std::to_string(i);
      const ResultRecord login =
          ApiClient::login(QString::fromStdString("user" + n), QString::fromStdString("pw" + n));
      const QString token = QString::fromStdString(login.value("token", std::string()));
      // Time and content differ for each thread, so a token or reply that reached the wrong thread
      // would show up as another user's note.
      ApiClient::upload(token, Json::array({Json{{"createdAt", i + 1}, {"content", "note " + n}}}));
      downloads[i] = ApiClient::download(token);
    });
  }
  for (auto& t : threads) t.join();
  for (int i = 0; i < THREADS; ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(is_true_like(downloads[i], "ok"));
    EXPECT_EQ(downloads[i]["notes"],
              Json::array({Json{{"createdAt", i + 1}, {"content", "note " + std::to_string(i)}}}));
  }
  // Login, upload and download for each of 8 threads make 24 requests; a lost or repeated one
  // changes the total.
  EXPECT_EQ(server.requests().size(), 3u * THREADS);
}

// Works without the fixture because the server has to speak TLS, so it sets and resets the shared
// client settings itself.
TEST(ApiClientTls, SelfSignedServiceIsRefusedUntilTrusted) {
  TestSyncServer server(TestSyncServer::Tls::self_signed);
  server.add_account("alice", "pw");
  set_base_url_for_tests(server.base_url());

  const ResultRecord refused = ApiClient::login(QStringLiteral("alice"), QStringLiteral("pw"));
  EXPECT_FALSE(is_true_like(refused, "ok"));
  EXPECT_TRUE(starts_with(error_of(refused), "网络错误: ")) << error_of(refused);
  // The certificate is rejected during the handshake, before any HTTP request, so the password was
  // not sent.
  EXPECT_TRUE(server.requests().empty());

  // A self-signed certificate is its own issuer, so naming it as the CA bundle is enough to accept
  // this server. The change has to take effect on the very next call.
  set_ca_bundle_for_tests(server.certificate_file());
  const ResultRecord accepted = ApiClient::login(QStringLiteral("alice"), QStringLiteral("pw"));
  set_ca_bundle_for_tests({});
  set_base_url_for_tests({});
  EXPECT_TRUE(is_true_like(accepted, "ok")) << accepted.dump();
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST(ApiClientTls, RedirectNeverLeavesHttps) {
  // Both servers know the account, so the plain one would accept the login if it arrived. A
  // failure must then come from the client's refusal to follow.
  TestSyncServer service(TestSyncServer::Tls::self_signed);
  TestSyncServer plain;
  service.add_account("alice", "pw");
  plain.add_account("alice", "pw");
  set_base_url_for_tests(service.base_url());
  set_ca_bundle_for_tests(service.certificate_file());
  service.set_canned(Canned::redirect);

  // Within https a redirect is followed as ever.
  const ResultRecord moved = ApiClient::login(QStringLiteral("alice"), QStringLiteral("pw"));
  EXPECT_TRUE(is_true_like(moved, "ok")) << moved.dump();
  EXPECT_EQ(service.requests().size(), 2u);

  // To http it is not: the password would travel in clear.
  service.set_redirect_origin(plain.base_url());
  // The canned redirect is still in force; only the origin it leads to has changed, so this call
  // differs from the first in nothing else.
  const ResultRecord refused = ApiClient::login(QStringLiteral("alice"), QStringLiteral("pw"));
  set_ca_bundle_for_tests({});
  set_base_url_for_tests({});
  EXPECT_FALSE(is_true_like(refused, "ok"));
  // Just "ok" and "error": the record is the client's own, not a reply passed on from a server.
  EXPECT_EQ(refused.size(), 2u);
  EXPECT_TRUE(starts_with(error_of(refused), "网络错误: ")) << error_of(refused);
  EXPECT_GT(error_of(refused).size(), std::string("网络错误: ").size());
  // The decisive check: the plain server saw no request at all, so the client stopped before
  // sending and did not merely discard the answer.
  EXPECT_TRUE(plain.requests().empty());
}

}  // namespace
}  // namespace kwillo
