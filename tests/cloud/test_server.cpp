/*
 * Answers the sync client's GET and POST requests from memory, over HTTP or HTTPS on a free
 * loopback port. A request enters handle(), which records it, then tries a reply set for that
 * exact path, then the canned mode, and only then passes it to serve(), where the account
 * endpoints live. Tests and server threads share all of this state under mutex_, and serve() and
 * its helpers run with the lock already held. Waiting replies sleep on released_cv_, so stop() has
 * to release them before it can join the listening thread.
 */
#include "tests/cloud/test_server.h"

#include "tests/support/test_certificate.h"

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <stdexcept>

namespace kwillo::test {
namespace {

using Json = nlohmann::ordered_json;

// The casts matter: std::tolower is undefined for negative values, which a plain char above 0x7F
// can be.
bool same_name(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

void reply(httplib::Response& res, int status, const Json& body) {
  res.status = status;
  res.set_content(body.dump(), "application/json; charset=utf-8");
}

Json error_body(const std::string& text) { return Json{{"ok", false}, {"error", text}}; }

}  // namespace

bool RecordedRequest::has_header(const std::string& name) const {
  for (const auto& h : headers) {
    if (same_name(h.first, name)) return true;
  }
  return false;
}

// A missing header and an empty one both give ""; has_header tells them apart.
std::string RecordedRequest::header(const std::string& name) const {
  for (const auto& h : headers) {
    if (same_name(h.first, name)) return h.second;
  }
  return {};
}

// Returns once the server is running, or after ten seconds of waiting. The certificate and key
// files live in dir_, which is declared before server_ and thread_ and is therefore destroyed
// after them.
TestSyncServer::TestSyncServer(Tls tls) : tls_(tls == Tls::self_signed) {
  if (tls_) {
    const TestCertificate certificate = write_test_certificate(dir_.path());
    cert_file_ = certificate.cert_file;
    server_ = std::make_unique<httplib::SSLServer>(certificate.cert_file.c_str(), certificate.key_file.c_str());
  } else {
    server_ = std::make_unique<httplib::Server>();
  }
  // One request per connection: nothing lingers when the server stops.
  server_->set_keep_alive_max_count(1);
  // The handler keeps `this`, so the object must stay at its address; copying is deleted. The ".*"
  // patterns send unknown paths here too, so they are recorded before they get their 404.
  auto handler = [this](const httplib::Request& req, httplib::Response& res) { handle(req, res); };
  server_->Get(".*", handler);
  server_->Post(".*", handler);
  port_ = server_->bind_to_any_port("127.0.0.1");
  // Throwing is possible here because thread_ has not started. The destructor does not run for a
  // half-built object, and destroying a joinable std::thread would terminate the process.
  if (port_ <= 0) throw std::runtime_error("cannot bind the test server");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // stop() only reaches a server that already runs; wait (bounded) for that.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!server_->is_running() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

TestSyncServer::~TestSyncServer() { stop(); }

// The release comes first: a handler still waiting in a stalled reply could otherwise hold up the
// join for as long as 30 seconds. A second call does no harm, which the destructor relies on after
// an explicit stop().
void TestSyncServer::stop() {
  release_stalled();
  if (server_) server_->stop();
  if (thread_.joinable()) thread_.join();
}

std::string TestSyncServer::base_url() const {
  return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

void TestSyncServer::set_canned(Canned canned) {
  std::lock_guard lock(mutex_);
  canned_ = canned;
}

void TestSyncServer::set_redirect_origin(std::string origin) {
  std::lock_guard lock(mutex_);
  redirect_origin_ = std::move(origin);
}

void TestSyncServer::set_custom_reply(int status, std::string content_type, std::string body) {
  std::lock_guard lock(mutex_);
  canned_ = Canned::custom;
  custom_status_ = status;
  custom_type_ = std::move(content_type);
  custom_body_ = std::move(body);
}

// Matches the whole path and takes precedence over the canned mode and the real endpoints. Setting
// the same path again replaces its reply. With `held`, the reply waits for release_stalled() or 30
// seconds.
void TestSyncServer::set_path_reply(std::string path, int status, std::string json_body, bool held) {
  std::lock_guard lock(mutex_);
  path_replies_[std::move(path)] = PathReply{held, status, std::move(json_body)};
}

void TestSyncServer::set_version_file(std::optional<std::string> body) {
  std::lock_guard lock(mutex_);
  version_file_ = std::move(body);
}

std::string TestSyncServer::add_account(const std::string& username, const std::string& password) {
  std::lock_guard lock(mutex_);
  return add_account_locked(username, password, username);
}

// The caller must hold mutex_, which is not recursive; add_account and the register branch of
// serve() both do. For a name that exists, the password, nickname and token are replaced while
// notes and count stay. Tokens run "tok-1", "tok-2" and so on, so an old token stops working.
std::string TestSyncServer::add_account_locked(const std::string& username, const std::string& password,
                                               const std::string& nickname) {
  Account& a = accounts_[username];
  a.password = password;
  a.nickname = nickname;
  a.token = "tok-" + std::to_string(next_token_++);
  return a.token;
}

nlohmann::ordered_json TestSyncServer::stored_notes(const std::string& username) const {
  std::lock_guard lock(mutex_);
  const auto it = accounts_.find(username);
  // An unknown user gives a JSON null, a user without notes an empty array.
  return it == accounts_.end() ? Json() : it->second.notes;
}

void TestSyncServer::set_stored_notes(const std::string& username, nlohmann::ordered_json notes) {
  std::lock_guard lock(mutex_);
  // at() throws std::out_of_range for an unknown user, so add the account first.
  accounts_.at(username).notes = std::move(notes);
}

int TestSyncServer::sync_count_of(const std::string& username) const {
  std::lock_guard lock(mutex_);
  const auto it = accounts_.find(username);
  return it == accounts_.end() ? 0 : it->second.count;
}

std::vector<RecordedRequest> TestSyncServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void TestSyncServer::clear_requests() {
  std::lock_guard lock(mutex_);
  requests_.clear();
}

void TestSyncServer::set_drip(std::chrono::milliseconds interval, int blanks, bool stall_after) {
  std::lock_guard lock(mutex_);
  canned_ = Canned::drip;
  drip_interval_ = interval;
  drip_blanks_ = blanks;
  drip_stall_ = stall_after;
}

// The flag changes under the lock so that a waiter cannot check it, miss the notification and then
// sleep on. It is not set back, so later stalls and drips on this server no longer wait either.
void TestSyncServer::release_stalled() {
  {
    std::lock_guard lock(mutex_);
    released_ = true;
  }
  released_cv_.notify_all();
}

// The lock is held from recording to the end of serve(), so requests are handled one at a time.
// Only the waits on released_cv_ give it up, which lets other requests and the setters through
// while one reply stalls.
void TestSyncServer::handle(const httplib::Request& req, httplib::Response& res) {
  std::unique_lock lock(mutex_);
  RecordedRequest recorded{req.method, req.path, {}, req.body};
  for (const auto& [name, value] : req.headers) {
    // httplib adds these itself; they are not what the client sent.
    if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT")
      continue;
    recorded.headers.emplace_back(name, value);
  }
  requests_.push_back(std::move(recorded));

  if (const auto it = path_replies_.find(req.path); it != path_replies_.end()) {
    // A copy, because the wait below drops the lock and set_path_reply may overwrite the map entry
    // in the meantime.
    const PathReply canned = it->second;
    if (canned.stall) released_cv_.wait_for(lock, std::chrono::seconds(30), [this] { return released_; });
    res.status = canned.status;
    res.set_content(canned.body, "application/json");
    return;
  }

  const std::string moved = "/moved";
  // Paths under /moved skip the canned mode; otherwise a redirect would lead to another redirect
  // without end. The prefix is cut off before serving: "/moved/api/sync/count" is served as
  // "/api/sync/count", though it is recorded with the prefix.
  const bool was_moved = req.path.compare(0, moved.size(), moved) == 0;
  switch (was_moved ? Canned::none : canned_) {
    case Canned::none:
      break;
    case Canned::unauthorized_json:
      reply(res, 401, error_body("未登录"));
      return;
    case Canned::server_error_html:
      res.status = 500;
      res.set_content("<html><body><h1>Internal Server Error</h1></body></html>", "text/html");
      return;
    case Canned::ok_not_json:
      res.status = 200;
      res.set_content("service is resting", "text/plain");
      return;
    case Canned::stall:
      // Bounded, so a forgotten release cannot hang a test run.
      released_cv_.wait_for(lock, std::chrono::seconds(30), [this] { return released_; });
      res.status = 200;
      res.set_content("{\"ok\":true}", "application/json");
      return;
    case Canned::redirect:
      // 307 makes the client repeat the same method and body, so a redirected upload arrives again
      // as a POST. With an empty redirect_origin_, Location is a bare path on this server.
      res.status = 307;
      res.set_header("Location", redirect_origin_ + moved + req.path);
      return;
    case Canned::custom:
      res.status = custom_status_;
      res.set_content(custom_body_, custom_type_);
      return;
    case Canned::drip: {
      res.status = 200;
      // Copied while the lock is held: the provider below runs after handle() has returned, when a
      // setter may already have changed the members.
      const auto interval = drip_interval_;
      const int blanks = drip_blanks_;
      const bool stall = drip_stall_;
      // Each call sends one chunk, and `sent` keeps the count between calls. With 3 blanks 100 ms
      // apart, calls one to three each wait 100 ms and send a blank; the fourth waits another 100
      // ms and sends the JSON, or with stall_after waits up to 30 seconds first. Leading blanks
      // are legal JSON whitespace, so the whole body still parses.
      res.set_chunked_content_provider("application/json", [this, interval, blanks, stall, sent = 0](
                                                               size_t, httplib::DataSink& sink) mutable {
        std::unique_lock pace(mutex_);
        // Paced by the clock; a release (stop()) ends the wait at once.
        const bool released =
            released_cv_.wait_for(pace, sent < blanks || !stall ? interval : std::chrono::milliseconds(30000),
                                  [this] { return released_; });
        // Unlocked before writing, so a client that reads slowly does not block other requests.
        pace.unlock();
        if (sent < blanks && !released) {
          ++sent;
          return sink.write(" ", 1);
        }
        sink.write("{\"ok\":true}", 11);
        sink.done();
        return true;
      });
      return;
    }
  }
  serve(req.method, was_moved ? req.path.substr(moved.size()) : req.path, req.body, req, res);
}

// The caller must hold mutex_ for as long as it uses the returned pointer, which points into
// accounts_. A missing header, another scheme or an empty token gives nullptr.
TestSyncServer::Account* TestSyncServer::account_for_token(const httplib::Request& req) {
  const std::string auth = req.get_header_value("Authorization");
  const std::string prefix = "Bearer ";
  if (auth.compare(0, prefix.size(), prefix) != 0) return nullptr;
  const std::string token = auth.substr(prefix.size());
  for (auto& [name, account] : accounts_) {
    if (!token.empty() && account.token == token) return &account;
  }
  return nullptr;
}

void TestSyncServer::serve(const std::string& method, const std::string& path, const std::string& body,
                           const httplib::Request& req, httplib::Response& res) {
  constexpr int DAILY_LIMIT = 20;
  if (method == "GET" && path == "/update/check.txt") {
    if (!version_file_) {
      res.status = 404;
      res.set_content("not found", "text/plain");
    } else {
      res.status = 200;
      res.set_content(*version_file_, "text/plain");
    }
    return;
  }

  Json in;
  if (method == "POST") {
    in = Json::parse(body, nullptr, false);
    // Parsing does not throw; broken JSON yields a discarded value, which is no object and ends
    // here like an array or a number would. This precedes the path checks, so a bad POST to an
    // unknown path gets 400, not 404.
    if (!in.is_object()) return reply(res, 400, error_body("请求格式错误"));
  }
  // A missing field and one of another type both read as "". For a GET, `in` is null and every
  // field is "".
  auto text = [&](const char* key) {
    return in.contains(key) && in[key].is_string() ? in[key].get<std::string>() : "";
  };

  if (method == "POST" && path == "/api/auth/login") {
    const auto it = accounts_.find(text("username"));
    if (it == accounts_.end() || it->second.password != text("password")) {
      return reply(res, 401, error_body("用户名或密码错误"));
    }
    return reply(res, 200, Json{{"ok", true}, {"token", it->second.token}, {"username", it->first}});
  }
  if (method == "GET" && path == "/api/auth/captcha") {
    return reply(res, 200, Json{{"ok", true}, {"captchaId", "c-1"}, {"question", "1 + 1 = ?"}});
  }
  if (method == "POST" && path == "/api/auth/register") {
    const std::string username = text("username");
    if (username.empty() || text("password").empty())
      return reply(res, 400, error_body("用户名和密码不能为空"));
    // Must come before add_account_locked, which would overwrite the existing user's password and
    // token.
    if (accounts_.count(username)) return reply(res, 409, error_body("用户名已存在"));
    // Either any non-empty Turnstile token or the fixed captcha answer will do. The answer must be
    // the JSON string "2"; the number 2 reads as "".
    const bool verified =
        !text("turnstileToken").empty() || (text("captchaId") == "c-1" && text("captchaAnswer") == "2");
    if (!verified) return reply(res, 400, error_body("人机验证失败"));
    const std::string token = add_account_locked(username, text("password"), text("nickname"));
    return reply(res, 200, Json{{"ok", true}, {"token", token}});
  }

  if (path.compare(0, 10, "/api/sync/") == 0) {
    // Checked before the endpoint is known, so an unknown path under /api/sync/ gives 401 without
    // a valid token and 404 with one.
    Account* account = account_for_token(req);
    if (!account) return reply(res, 401, error_body("登录已过期，请重新登录"));
    if (method == "GET" && path == "/api/sync/count") {
      return reply(res, 200, Json{{"ok", true}, {"count", account->count}, {"total", DAILY_LIMIT}});
    }
    const bool upload = method == "POST" && path == "/api/sync/upload";
    const bool download = method == "GET" && path == "/api/sync/download";
    if (upload || download) {
      // Uploads and downloads share one counter: the sync that finds 19 raises it to 20 and
      // succeeds, the next gets 429. An upload refused below for its notes has already been
      // counted; asking for the count costs nothing.
      if (account->count >= DAILY_LIMIT) return reply(res, 429, error_body("今日同步次数已用完"));
      ++account->count;
      if (download) return reply(res, 200, Json{{"ok", true}, {"notes", account->notes}});
      if (!in.contains("notes") || !in["notes"].is_array())
        return reply(res, 400, error_body("请求格式错误"));
      // The upload replaces what the account stored.
      account->notes = in["notes"];
      // Here "count" is the number of notes stored, unlike the sync count that /api/sync/count
      // returns.
      return reply(res, 200, Json{{"ok", true}, {"count", account->notes.size()}});
    }
  }
  reply(res, 404, error_body("not found"));
}

}  // namespace kwillo::test
