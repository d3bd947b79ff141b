// Hostile and malformed requests: every one is answered with a JSON object,
// changes nothing stored, and the service keeps running.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <chrono>

#include "cloud/api_client.h"
#include "cloud/http_client.h"
#include "cloud/true_like.h"
#include "server/db.h"
#include "tests/server/server_fixture.h"

namespace kwillo::sync {
namespace {

using Json = nlohmann::json;

// Status 0 means that no HTTP/1.1 status line came back.
struct RawReply {
  int status = 0;
  std::string body;
};

// Sends bytes as they are and reads the reply until the server closes or
// stops sending (bounded).
RawReply raw_http(int port, const std::string& bytes) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(std::uint16_t(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The 3 s limit holds for each send and recv, not for the whole exchange, so a silent server
  // cannot block the test.
  timeval tv{3, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  RawReply out;
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return out;
  }
  for (std::size_t sent = 0; sent < bytes.size();) {
    // MSG_NOSIGNAL turns a write to a connection the server has closed into an error; without it
    // SIGPIPE would end the test program.
    const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;  // the server may close early (413): read what it said
    sent += std::size_t(n);
  }
  std::string reply;
  char buf[4096];
  for (;;) {
    const ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    reply.append(buf, std::size_t(n));
    // One reply is enough: stop once its declared body is complete.
    const auto head_end = reply.find("\r\n\r\n");
    // The length is taken from the headers only, so the same words in a body do not count. With
    // head_end at 100 and a length of 20, the reply is complete at 124 bytes. Without this stop, a
    // connection left open would cost the full 3 s.
    const auto cl = reply.find("Content-Length: ");
    if (head_end != std::string::npos && cl != std::string::npos && cl < head_end) {
      // 16 is the length of the header name with its colon and space; stoul stops at the CR after
      // the digits.
      const std::size_t len = std::stoul(reply.substr(cl + 16));
      if (reply.size() >= head_end + 4 + len) {
        reply.resize(head_end + 4 + len);
        break;
      }
    }
  }
  close(fd);
  // The status is the three digits after the nine characters of version and space. An empty or
  // non-HTTP reply leaves it 0.
  if (reply.rfind("HTTP/1.1 ", 0) == 0) out.status = std::stoi(reply.substr(9, 3));
  const auto head_end = reply.find("\r\n\r\n");
  if (head_end != std::string::npos) out.body = reply.substr(head_end + 4);
  return out;
}

std::string request(const std::string& method, const std::string& path, const std::string& token,
                    const std::string& body, const std::string& extra_headers = "") {
  std::string r = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n";
  if (!token.empty()) r += "Authorization: Bearer " + token + "\r\n";
  r += extra_headers;
  // A length and chunked coding are not declared together. The body is sent as given, so the
  // caller has to write the chunk sizes into it.
  if (extra_headers.find("Transfer-Encoding") == std::string::npos)
    r += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  r += "Connection: close\r\n\r\n" + body;
  return r;
}

bool json_failure(const RawReply& r) {
  // Parsing without exceptions gives a discarded value for bad JSON, which is no object, so an
  // empty or HTML reply makes this false instead of throwing.
  const Json j = Json::parse(r.body, nullptr, false);
  return j.is_object() && j.contains("ok") && j["ok"] == false && j["error"].is_string() &&
         !j["error"].get<std::string>().empty();
}

// Each test gets its own folder, running service and account with one stored note. Tests whose
// requests must be refused end with expect_unharmed, which downloads the notes and finds that one
// note unchanged.
class HostileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    ASSERT_TRUE(test::storage_config(Engine::sqlite, dir, config, &why));
    // Open registration lets the account below be made over HTTP, which also yields the token.
    config.registration = Registration::open;
    config.hash_limits = test::quick_hash_limits();
    // Shorter than the 3 s of raw_http, so the server gives up on a stalled request before the
    // test's socket does.
    config.read_timeout_s = 2;
    // One test goes a single note above this limit; the large upload uses half of it.
    config.max_notes = 20000;
    service = std::make_unique<test::RunningService>(config);
    const RawReply r = raw_http(service->port(), request("POST", "/api/auth/register", "",
                                                         R"({"username":"mallory","password":"pw"})"));
    ASSERT_EQ(r.status, 200) << r.body;
    token = Json::parse(r.body)["token"];
    const RawReply up = raw_http(service->port(), request("POST", "/api/sync/upload", token,
                                                          R"({"notes":[{"content":"keep","createdAt":5}]})"));
    ASSERT_EQ(up.status, 200) << up.body;
  }

  // What the account holds: still the one note.
  void expect_unharmed() {
    const RawReply d = raw_http(service->port(), request("GET", "/api/sync/download", token, ""));
    ASSERT_EQ(d.status, 200) << "the service keeps running";
    const Json j = Json::parse(d.body);
    ASSERT_EQ(j["notes"].size(), 1u);
    EXPECT_EQ(j["notes"][0]["content"], "keep");
  }

  // Members are destroyed in reverse order, so the service stops before its folder is removed.
  QTemporaryDir dir;
  Config config;
  std::unique_ptr<test::RunningService> service;
  std::string token;
};

TEST_F(HostileTest, MalformedRequestsGetJsonAndChangeNothing) {
  // Five such lines make 5 x 6,012 = 30,060 bytes, too much in total (431), while each is shorter
  // than the single line of over 10,000 characters that gets 400.
  const std::string big_header = "X-Filler: " + std::string(6000, 'a') + "\r\n";
  std::string many_headers;
  for (int i = 0; i < 5; ++i) many_headers += big_header;
  // Tiny records and tiny values: a small body that would parse into far
  // more memory than its size.
  std::string too_many_notes = R"({"notes":[)";
  // Each record is valid by itself and their number is one above max_notes, so the count alone is
  // the reason for the refusal.
  for (int i = 1; i <= 20001; ++i)
    too_many_notes += R"({"createdAt":)" + std::to_string(i) + (i < 20001 ? "}," : "}]}");
  std::string tiny_values = R"({"notes":[{"createdAt":6,"x":[)";
  // About 800 KB in a single record, far below the size limit for uploads, yet refused with 413.
  for (int i = 0; i < 400000; ++i) tiny_values += i ? ",0" : "0";
  tiny_values += "]}]}";
  struct Case {
    const char* name;
    std::string bytes;
    int status;
  };
  // 33,554,433 bytes is one above 32 MiB and is refused on the header, as only the first few body
  // bytes are sent. An upload without a token likewise gets 401 before its body has arrived. Login
  // has a lower body limit, so 70,000 is too much there. A known path with a wrong method gives
  // 405, an unknown path 404. One bad record refuses the whole upload, including the good one
  // before it.
  const std::vector<Case> cases = {
      {"not JSON", request("POST", "/api/sync/upload", token, "notes please"), 400},
      {"not an object", request("POST", "/api/sync/upload", token, R"([{"notes":[]}])"), 400},
      {"truncated", request("POST", "/api/sync/upload", token, R"({"notes":[{"content":"x",)"), 400},
      {"notes missing", request("POST", "/api/sync/upload", token, R"({"note":[]})"), 400},
      {"notes not an array", request("POST", "/api/sync/upload", token, R"({"notes":{"a":1}})"), 400},
      {"record not an object", request("POST", "/api/sync/upload", token, R"({"notes":[7]})"), 400},
      {"createdAt a string", request("POST", "/api/sync/upload", token, R"({"notes":[{"createdAt":"5"}]})"),
       400},
      {"createdAt missing", request("POST", "/api/sync/upload", token, R"({"notes":[{"content":"x"}]})"),
       400},
      {"createdAt 0", request("POST", "/api/sync/upload", token, R"({"notes":[{"createdAt":0}]})"), 400},
      {"createdAt fraction", request("POST", "/api/sync/upload", token, R"({"notes":[{"createdAt":5.5}]})"),
       400},
      {"createdAt huge", request("POST", "/api/sync/upload", token, R"({"notes":[{"createdAt":1e300}]})"),
       400},
      {"content a number",
       request("POST", "/api/sync/upload", token, R"({"notes":[{"createdAt":6,"content":1}]})"), 400},
      {"tag an array", request("POST", "/api/sync/upload", token, R"({"notes":[{"createdAt":6,"tag":[]}]})"),
       400},
      {"lock a number",
       request("POST", "/api/sync/upload", token, R"({"notes":[{"createdAt":6,"lockedHash":1}]})"), 400},
      {"updatedAt text",
       request("POST", "/api/sync/upload", token, R"({"notes":[{"createdAt":6,"updatedAt":"x"}]})"), 400},
      {"NUL in content",
       request("POST", "/api/sync/upload", token, R"({"notes":[{"createdAt":6,"content":"a\u0000b"}]})"),
       400},
      {"one bad record among good ones",
       request("POST", "/api/sync/upload", token, R"({"notes":[{"createdAt":6},{"createdAt":true}]})"), 400},
      {"more notes than allowed", request("POST", "/api/sync/upload", token, too_many_notes), 413},
      {"a flood of tiny values", request("POST", "/api/sync/upload", token, tiny_values), 413},
      {"deep nesting", request("POST", "/api/sync/upload", token, std::string(100000, '[')), 400},
      {"invalid UTF-8",
       request("POST", "/api/auth/login", "", "{\"username\":\"\xff\xfe\",\"password\":\"x\"}"), 400},
      {"chunked body",
       request("POST", "/api/sync/upload", token, "5\r\n{\"a\":\r\n0\r\n\r\n",
               "Transfer-Encoding: chunked\r\n"),
       411},
      {"declared too large",
       "POST /api/sync/upload HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + token +
           "\r\nContent-Length: 33554433\r\n\r\n{\"notes\":[",
       413},
      {"large body without a session",
       "POST /api/sync/upload HTTP/1.1\r\nHost: x\r\nContent-Length: 1000000\r\n\r\n{\"notes\":[", 401},
      {"large login body", "POST /api/auth/login HTTP/1.1\r\nHost: x\r\nContent-Length: 70000\r\n\r\n{", 413},
      {"bad Content-Length", "POST /api/sync/upload HTTP/1.1\r\nHost: x\r\nContent-Length: -5\r\n\r\n", 400},
      {"headers too large", request("GET", "/api/sync/count", token, "", many_headers), 431},
      {"one header line too long",
       request("GET", "/api/sync/count", token, "", "X-Long: " + std::string(10000, 'a') + "\r\n"), 400},
      {"unknown path", request("GET", "/index.html", "", ""), 404},
      {"unknown api path", request("POST", "/api/sync/delete", token, "{}"), 404},
      {"wrong method", request("GET", "/api/sync/upload", token, ""), 405},
      {"PUT", request("PUT", "/api/sync/download", token, "{}"), 405},
      {"DELETE", request("DELETE", "/api/auth/login", "", ""), 405},
      {"unknown method", request("BREW", "/api/sync/count", token, ""), 400},
      {"no token", request("GET", "/api/sync/download", "", ""), 401},
      {"token not bearer", request("GET", "/api/sync/download", "", "", "Authorization: Basic YTpi\r\n"),
       401},
      {"not HTTP", "hello there\r\n\r\n", 400},
  };
  for (const Case& c : cases) {
    // The cases go to the same running service one after another, so one that brought it down
    // would also fail those after it.
    const RawReply r = raw_http(service->port(), c.bytes);
    EXPECT_EQ(r.status, c.status) << c.name << ": " << r.body;
    EXPECT_TRUE(json_failure(r)) << c.name << ": " << r.body;
  }
  expect_unharmed();
}

// A database another writer holds past the busy time-out: a clear 500 in
// JSON, nothing half-written, and the next request works again.
TEST_F(HostileTest, ALockedDatabaseGetsA500AndChangesNothing) {
  // The old service has to be gone before the new one opens the same database with the short
  // time-out. The storage stays, so the account and token remain valid.
  service.reset();
  config.busy_timeout_ms = 50;
  service = std::make_unique<test::RunningService>(config);
  // A second connection with its own mutex, so what it shares with the service is the database
  // alone.
  auto other = open_sqlite(config.storage().sqlite_path, 0, std::make_shared<std::mutex>());
  // The transaction stays open until the rollback after the loop, so both requests run into it and
  // outwait their 50 ms.
  other->begin();
  // The first record has the createdAt of the stored note, the second is new: a partial write
  // would show as changed text or as a second note.
  const std::string edit = R"({"notes":[{"content":"lost?","createdAt":5},{"content":"new","createdAt":9}]})";
  for (const std::string& bytes :
       {request("POST", "/api/sync/upload", token, edit),
        request("POST", "/api/auth/login", "", R"({"username":"mallory","password":"pw"})")}) {
    const RawReply r = raw_http(service->port(), bytes);
    EXPECT_EQ(r.status, 500) << r.body;
    EXPECT_TRUE(json_failure(r)) << r.body;
    EXPECT_EQ(r.body.find("locked"), std::string::npos) << "no internal detail: " << r.body;
  }
  // The lock has to go first, as the checks below need the service to work again.
  other->rollback();
  expect_unharmed();
  EXPECT_EQ(Json::parse(raw_http(service->port(), request("GET", "/api/sync/count", token, "")).body)["count"], 1)
      << "the refused upload was not counted";
}

TEST_F(HostileTest, AnOversizedBodySentWholeGets413) {
  HttpRequest r;
  r.method = "POST";
  r.url = service->base_url() + "/api/sync/upload";
  r.headers = {{"Content-Type", "application/json"}, {"Authorization", "Bearer " + token}};
  // 33 MiB of content, above the 32 MiB limit. Unlike the short cases, the body really is sent in
  // full size, and the refusal must still reach the client.
  r.body = "{\"notes\":[{\"createdAt\":9,\"content\":\"" + std::string(33u << 20, 'x') + "\"}]}";
  const HttpResponse reply = http_send(r);
  // Tells a broken connection, where no status came, from a refusal.
  ASSERT_TRUE(reply.received) << reply.error;
  EXPECT_EQ(reply.status, 413);
  EXPECT_TRUE(json_failure(RawReply{int(reply.status), reply.body})) << reply.body;
  expect_unharmed();
}

// The largest plausible upload, through the client itself: answered well
// inside its 15 s, and every note is there afterwards.
TEST_F(HostileTest, TenThousandNotesInOneUpload) {
  nlohmann::ordered_json notes = nlohmann::ordered_json::array();
  for (int i = 0; i < 10000; ++i) {
    // Consecutive createdAt values make these separate notes; none is 5, so the note from SetUp is
    // not touched.
    notes.push_back({{"id", i},
                     {"content", "ENC:" + std::string(200, char('a' + i % 26))},
                     {"tag", "工作"},
                     {"createdAt", 1700000000000LL + i},
                     {"lockedHash", nullptr},
                     {"updatedAt", 1700000000000LL + i},
                     {"isDeleted", false},
                     {"deletedAt", 0},
                     {"isPinned", i % 7 == 0}});
  }
  set_base_url_for_tests(service->base_url());
  const auto start = std::chrono::steady_clock::now();
  const ResultRecord up = ApiClient::upload(QString::fromStdString(token), notes);
  const auto upload_ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  ASSERT_TRUE(is_true_like(up, "ok")) << up.dump();
  const ResultRecord again = ApiClient::upload(QString::fromStdString(token), notes);
  // The same list again: the server recognises all 10,000 records and reports them as unchanged
  // instead of storing them twice.
  EXPECT_EQ(again["unchanged"], 10000);
  const ResultRecord down = ApiClient::download(QString::fromStdString(token));
  set_base_url_for_tests({});
  ASSERT_TRUE(is_true_like(down, "ok"));
  // The 10,000 uploaded notes and the one from SetUp.
  EXPECT_EQ(down["notes"].size(), 10001u);
  std::printf("10,000 notes: first upload answered in %lld ms\n", static_cast<long long>(upload_ms));
}

}  // namespace
}  // namespace kwillo::sync
