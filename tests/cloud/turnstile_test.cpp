/*
 * Tests turnstile_verify at the level of raw HTTP, without a real browser. The fixture installs a
 * browser opener that receives the page address, notes the port and lets the test send its own
 * requests there; what turnstile_verify returns then shows whether a token got through. Requests
 * are described as Request values and turned into bytes by build(), so a case can carry headers
 * that a proper client would not send. The cases cover refusals, exact hand-over, the time-out,
 * idle connections and parallel calls.
 */
#include "cloud/turnstile.h"

#include <gtest/gtest.h>

#include <QUrl>
#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/platform/browser.h"
#include "build_config.h"
#include "tests/cloud/raw_http.h"

namespace kwillo {
namespace {

using namespace std::chrono_literals;
using test::raw_exchange;
using test::RawReply;

std::string own_host(int port) { return "127.0.0.1:" + std::to_string(port); }
std::string own_origin(int port) { return "http://" + own_host(port); }

// A request as a browser would send it unless told otherwise.
struct Request {
  std::string method = "GET";
  std::string target = "/";
  std::string body;
  std::string origin;            // "" sends none
  // "(own)" is a marker that build() replaces, since the port is unknown until the server runs.
  std::string host = "(own)";    // "" sends none
  std::string length = "(own)";  // "" sends none
  std::string extra;             // further header lines, each ending in \r\n
};

std::string build(const Request& r, int port) {
  std::string text = r.method + " " + r.target + " HTTP/1.1\r\n";
  if (!r.host.empty()) text += "Host: " + (r.host == "(own)" ? own_host(port) : r.host) + "\r\n";
  if (!r.origin.empty()) text += "Origin: " + (r.origin == "(own)" ? own_origin(port) : r.origin) + "\r\n";
  if (!r.length.empty())
    text += "Content-Length: " + (r.length == "(own)" ? std::to_string(r.body.size()) : r.length) + "\r\n";
  return text + r.extra + "\r\n" + r.body;
}

// Sends the origin of the served page itself, as a script on that page would.
Request post(std::string body) {
  Request r;
  r.method = "POST";
  r.body = std::move(body);
  r.origin = "(own)";
  return r;
}

// Runs turnstile_verify with visit(port) standing in for the browser.
class TurnstileTest : public ::testing::Test {
 protected:
  // The opener captures the fixture, so it must be removed before the fixture is destroyed.
  void TearDown() override { set_browser_opener({}); }

  // `visit` is captured by value, so the opener owns its copy. The port is kept in the fixture so
  // that a test can probe it after turnstile_verify has returned.
  std::optional<QString> verify(std::function<void(int)> visit, std::chrono::milliseconds timeout = 10s) {
    set_browser_opener([this, visit](const QString& url) {
      const QUrl parsed(url);
      EXPECT_EQ(parsed.scheme(), QStringLiteral("http"));
      EXPECT_EQ(parsed.host(), QStringLiteral("127.0.0.1"));
      EXPECT_EQ(parsed.path(), QStringLiteral("/"));
      port = parsed.port();
      visit(port);
    });
    return turnstile_verify(timeout);
  }

  int port = -1;
};

// Sends every request within one turnstile_verify call. The empty result at the end therefore
// proves that no refused POST delivered its body, which the status codes alone would not show.
TEST_F(TurnstileTest, ServesThePageAndRefusesEverythingElse) {
  const std::string page = turnstile_page(build_config::TURNSTILE_SITE_KEY);
  struct Case {
    std::string name;
    Request request;
    int status;
  };
  Request get_page;
  Request index_page;
  index_page.target = "/index.html";
  auto get = [](std::string target) {
    Request r;
    r.target = std::move(target);
    return r;
  };
  auto method = [](std::string name) {
    Request r;
    r.method = std::move(name);
    return r;
  };
  // Takes the request by value and returns the changed copy, so each case differs from a good
  // request only in what its lambda sets.
  auto with = [](Request r, auto change) {
    change(r);
    return r;
  };
  // 65537 bytes, one more than the largest body that the hand-over test below expects to be
  // accepted.
  const std::string too_big(64 * 1024 + 1, 'x');
  // GET must name "/" or "/index.html" literally: "/%69ndex.html" is refused although it decodes
  // to the latter. Methods other than GET and POST give 501, a wrong origin or host 403, and
  // unclear framing or invalid UTF-8 400. Of the UTF-8 cases, E6 BC is a three-byte character
  // without its last byte, and ED A0 80 would encode the surrogate U+D800.
  const std::vector<Case> cases = {
      {"site icon", get("/favicon.ico"), 404},
      {"query", get("/?x=1"), 404},
      {"query on index", get("/index.html?"), 404},
      {"encoded path", get("/%69ndex.html"), 404},
      {"other case", get("/INDEX.HTML"), 404},
      {"HEAD", method("HEAD"), 501},
      {"PUT", with(post("t"), [](Request& r) { r.method = "PUT"; }), 501},
      {"DELETE", method("DELETE"), 501},
      {"OPTIONS", method("OPTIONS"), 501},
      {"PATCH", with(post("t"), [](Request& r) { r.method = "PATCH"; }), 501},
      {"foreign origin", with(post("t"), [](Request& r) { r.origin = "http://evil.example"; }), 403},
      {"origin on another port", with(post("t"), [](Request& r) { r.origin = "http://127.0.0.1:1"; }), 403},
      {"origin null", with(post("t"), [](Request& r) { r.origin = "null"; }), 403},
      {"origin https", with(post("t"), [](Request& r) { r.origin = "https://127.0.0.1"; }), 403},
      {"rebound host name",
       with(post("t"),
            [](Request& r) {
              r.host = "evil.example";
              // A POST without an origin is otherwise accepted, so clearing it leaves the host
              // name as the only ground for refusal. The next two cases do the same.
              r.origin = "";
            }),
       403},
      {"localhost",
       with(post("t"),
            [](Request& r) {
              // The name normally leads to this machine, yet only the literal address with its
              // port is expected to pass.
              r.host = "localhost";
              r.origin = "";
            }),
       403},
      {"no host",
       with(post("t"),
            [](Request& r) {
              r.host = "";
              r.origin = "";
            }),
       403},
      {"two hosts", with(post("t"), [](Request& r) { r.extra = "Host: evil.example\r\n"; }), 403},
      {"length not a number", with(post("t"), [](Request& r) { r.length = "abc"; }), 400},
      {"length with a tail", with(post("t"), [](Request& r) { r.length = "1x"; }), 400},
      {"negative length", with(post("t"), [](Request& r) { r.length = "-1"; }), 400},
      {"two lengths", with(post("t"), [](Request& r) { r.extra = "Content-Length: 1\r\n"; }), 400},
      {"chunked",
       with(post("1\r\nt\r\n0\r\n\r\n"),
            [](Request& r) {
              // The body is correct chunked data for "t", so the refusal is due to the transfer
              // encoding and not to a malformed body.
              r.length = "";
              r.extra = "Transfer-Encoding: chunked\r\n";
            }),
       400},
      {"compressed", with(post("t"), [](Request& r) { r.extra = "Content-Encoding: gzip\r\n"; }), 400},
      {"not UTF-8", post("tok\xFF"), 400},
      {"cut UTF-8", post("tok\xE6\xBC"), 400},
      {"encoded surrogate", post("\xED\xA0\x80"), 400},
      {"above 64 KiB", post(too_big), 413},
  };

  const auto result = verify(
      [&](int p) {
        for (const Request& r : {get_page, index_page}) {
          const RawReply reply = raw_exchange(p, build(r, p));
          EXPECT_EQ(reply.status, 200) << r.target;
          EXPECT_EQ(reply.header("Content-Type"), "text/html; charset=utf-8");
          EXPECT_EQ(reply.header("Connection"), "close");
          EXPECT_EQ(reply.body, page);
        }
        for (const Case& c : cases) {
          const RawReply reply = raw_exchange(p, build(c.request, p));
          EXPECT_EQ(reply.status, c.status) << c.name;
          EXPECT_EQ(reply.header("Connection"), "close") << c.name;
          // Refusals must lack the header that accepted tokens get, so a script from another
          // origin cannot read the reply.
          EXPECT_EQ(reply.header("Access-Control-Allow-Origin"), "") << c.name;
          // For an oversized body only the status and headers are fixed; the reply text is left
          // open.
          if (c.status != 413) {
            EXPECT_EQ(reply.body, "") << c.name;
          }
        }
      },
      300ms);
  // None of them handed anything over.
  EXPECT_EQ(result, std::nullopt);
  // The body comparisons above use the output of turnstile_page itself, so they would not notice a
  // missing key. These two lines check that the site key was really filled in.
  EXPECT_NE(page.find(build_config::TURNSTILE_SITE_KEY), std::string::npos);
  EXPECT_EQ(page.find("__SITEKEY__"), std::string::npos);
}

TEST_F(TurnstileTest, HandsOverTheFirstTextExactlyAsPosted) {
  struct Case {
    std::string name;
    Request request;
    QString expected;
  };
  auto with = [](Request r, auto change) {
    change(r);
    return r;
  };
  // Exactly 65536 bytes: the limit itself is still allowed.
  const std::string largest(64 * 1024, 'k');
  // Trimming or form decoding would change "+", "%20", the outer blanks or the line end, and a
  // decoder that drops the byte-order mark would lose U+FEFF. An empty body still counts as a
  // token: the result has a value, and that value is an empty string. Unlike GET, a POST may name
  // any path.
  const std::vector<Case> cases = {
      {"token", post("0.AbC-_d+e/f=="), QStringLiteral("0.AbC-_d+e/f==")},
      {"blanks and form escapes stay", post(" tok+en%20&a=b \r\n"), QStringLiteral(" tok+en%20&a=b \r\n")},
      {"UTF-8", post("令牌ä😀"), QStringLiteral("令牌ä😀")},
      {"byte-order mark stays",
       post("\xEF\xBB\xBF"
            "t"),
       QStringLiteral("\uFEFFt")},
      {"empty", post(""), QString()},
      {"no length", with(post(""), [](Request& r) { r.length = ""; }), QString()},
      {"no origin", with(post("curl"), [](Request& r) { r.origin = ""; }), QStringLiteral("curl")},
      {"any path", with(post("elsewhere"), [](Request& r) { r.target = "/x?y"; }),
       QStringLiteral("elsewhere")},
      {"64 KiB", post(largest), QString::fromStdString(largest)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case runs its own turnstile_verify call, so the token of one case cannot reach the
    // next.
    const auto result = verify([&](int p) {
      const RawReply first = raw_exchange(p, build(c.request, p));
      EXPECT_EQ(first.status, 200);
      EXPECT_EQ(first.body, "ok");
      EXPECT_EQ(first.header("Access-Control-Allow-Origin"), "*");
      EXPECT_EQ(first.header("Connection"), "close");
      // A second token (after a reload) is answered but changes nothing.
      EXPECT_EQ(raw_exchange(p, build(post("second"), p)).status, 200);
    });
    // Fatal on purpose, since the next line dereferences the optional.
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, c.expected);
  }
}

TEST_F(TurnstileTest, TimeOutGivesNoValueAndClosesThePort) {
  // Fetching the page is answered but is not a token, so the call still has to run into its
  // time-out.
  const auto result =
      verify([](int p) { EXPECT_EQ(raw_exchange(p, build(Request{}, p)).status, 200); }, 200ms);
  EXPECT_EQ(result, std::nullopt);
  // Shows that the opener ran; with the initial -1 the port check below would prove nothing.
  ASSERT_GT(port, 0);
  EXPECT_FALSE(test::port_open(port));

  // No browser at all: the same outcome.
  set_browser_opener({});
  EXPECT_EQ(turnstile_verify(100ms), std::nullopt);
}

TEST_F(TurnstileTest, IdleConnectionDoesNotHoldTheTokenBack) {
  // Browsers open spare connections that may never carry a request.
  QTcpSocket idle;
  // `idle` lives outside the visitor, so its connection stays open and silent until
  // turnstile_verify has returned. A server that waited for that connection's request before
  // turning to the next would not get to the token.
  const auto result = verify([&](int p) {
    idle.connectToHost(QHostAddress(QHostAddress::LocalHost), quint16(p));
    // A failure leaves only this lambda. No token is posted then, and the call ends with its
    // time-out.
    ASSERT_TRUE(idle.waitForConnected(2000));
    EXPECT_EQ(raw_exchange(p, build(post("after the idle one"), p)).status, 200);
  });
  EXPECT_EQ(result, QStringLiteral("after the idle one"));
}

TEST_F(TurnstileTest, CallsAtTheSameTimeKeepApart) {
  // Each call has its own port and queue; the opener answers with a token
  // named after the port it was given.
  set_browser_opener([](const QString& url) {
    // One opener serves all the calls and may run on several threads at once, so it captures
    // nothing and takes the port from its argument.
    EXPECT_EQ(test::post_token(url, "token " + std::to_string(QUrl(url).port())).status, 200);
  });
  constexpr int CALLS = 4;
  // Sized in advance, so each thread writes an element of its own without a lock; the results are
  // read only after the joins.
  std::vector<std::optional<QString>> results(CALLS);
  std::vector<std::thread> threads;
  // `i` is captured by value because the loop changes it while the threads run.
  for (int i = 0; i < CALLS; ++i) threads.emplace_back([&, i] { results[i] = turnstile_verify(10s); });
  for (auto& t : threads) t.join();
  std::vector<QString> seen;
  for (const auto& r : results) {
    ASSERT_TRUE(r.has_value());
    EXPECT_TRUE(r->startsWith(QStringLiteral("token "))) << r->toStdString();
    // A repeated text would mean that two calls shared a port or received the same token.
    EXPECT_EQ(std::count(seen.begin(), seen.end(), *r), 0) << r->toStdString();
    seen.push_back(*r);
  }
}

}  // namespace
}  // namespace kwillo
