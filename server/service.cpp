/*
 * Answers the HTTP API of a note-sync server: logins, captchas, registration, and the upload,
 * download and count of notes. A request first meets the pre-routing handler, which judges it by
 * its headers before the body is read, and then route(), which passes it to one method per path.
 * The sync methods go through authenticate() before they touch notes, while login and registration
 * end in issue_session(). Lasting state sits in storage_, and password hashing for requests is
 * throttled by gate_. bind() has to succeed before run() is called, and run() blocks until stop().
 */
#include "server/service.h"

#include <httplib.h>
#ifndef _WIN32
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

#include <QDateTime>
#include <QTimeZone>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <nlohmann/json.hpp>

#include "app/json_depth.h"
#include "cloud/http_client.h"
#include "cloud/true_like.h"

namespace kwillo::sync {
namespace {

using Json = nlohmann::json;
using OJson = nlohmann::ordered_json;

constexpr const char TEXT_EXPIRED[] = "登录已过期，请退出登录后重新登录";
constexpr const char TEXT_BAD_REQUEST[] = "请求格式错误";
constexpr const char TEXT_BAD_LOGIN[] = "用户名或密码错误";
constexpr const char TEXT_TOO_MANY_LOGINS[] = "登录尝试过于频繁，请稍后再试";
constexpr const char TEXT_DAILY_LIMIT[] = "今日同步次数已用完";
constexpr const char TEXT_BUSY[] = "服务器繁忙，请稍后再试";
constexpr const char TEXT_INTERNAL[] = "服务器内部错误";
constexpr const char TEXT_TOO_MANY_NOTES[] = "笔记数量超过上限，未上传任何笔记";
constexpr const char FALLBACK_TAG[] = "随手";
constexpr std::int64_t DAY_MS = 24LL * 3600 * 1000;
constexpr std::int64_t CAPTCHA_LIFETIME_MS = 5LL * 60 * 1000;
constexpr std::int64_t LATEST_TIME_MS = LATEST_NOTE_TIME_MS;
constexpr int MAX_JSON_DEPTH = 32;
constexpr std::size_t MAX_PASSWORD_BYTES = 1024;
constexpr std::size_t MAX_SMALL_BODY_BYTES = 64 << 10;

// OJson keeps insertion order, so members go out in the order the callers write them. The replace
// handler turns bytes that are not valid UTF-8 into U+FFFD; with the default handler dump() would
// throw on them.
void reply(httplib::Response& res, int status, const OJson& body) {
  res.status = status;
  res.set_content(body.dump(-1, ' ', false, OJson::error_handler_t::replace),
                  "application/json; charset=utf-8");
}

void fail(httplib::Response& res, int status, const std::string& error) {
  OJson body = OJson::object();
  body["ok"] = false;
  body["error"] = error;
  reply(res, status, body);
}

// Counts the values of a JSON text without building them; stops at the bound.
struct ValueCounter final : nlohmann::json_sax<Json> {
  explicit ValueCounter(std::size_t limit) : limit(limit) {}
  // Returning false makes the parser stop. With a limit of 3 the fourth value leaves values at 4
  // and ends the parse, so values > limit is the sign of an overrun. An object or array counts as
  // one value besides its contents; keys and closing brackets count nothing.
  bool one() { return ++values <= limit; }
  bool null() override { return one(); }
  bool boolean(bool) override { return one(); }
  bool number_integer(number_integer_t) override { return one(); }
  bool number_unsigned(number_unsigned_t) override { return one(); }
  bool number_float(number_float_t, const string_t&) override { return one(); }
  bool string(string_t&) override { return one(); }
  bool binary(binary_t&) override { return one(); }
  bool start_object(std::size_t) override { return one(); }
  bool key(string_t&) override { return true; }
  bool end_object() override { return true; }
  bool start_array(std::size_t) override { return one(); }
  bool end_array() override { return true; }
  // Malformed text ends the count without reporting anything; the full parse in json_object() then
  // answers 400 for it.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }
  std::size_t limit;
  std::size_t values = 0;
};

// The request's JSON object, or no value (after answering 400, or 413 when
// it holds more than max_values values: a parsed value takes several times
// its text, so a body of tiny values would take far more memory than its size).
std::optional<Json> json_object(const httplib::Request& req, httplib::Response& res,
                                std::size_t max_values = std::numeric_limits<std::size_t>::max()) {
  // The depth is checked on the raw text, before either parser sees it.
  if (!json_nesting_within(req.body, MAX_JSON_DEPTH)) {
    fail(res, 400, TEXT_BAD_REQUEST);
    return std::nullopt;
  }
  // The default limit means "do not count", so only a caller that passes a bound pays for the
  // extra pass over the text.
  if (max_values != std::numeric_limits<std::size_t>::max()) {
    ValueCounter counter(max_values);
    // The result is ignored on purpose: false can mean too many values or broken JSON, and only
    // the counter tells them apart.
    Json::sax_parse(req.body, &counter);
    if (counter.values > max_values) {
      fail(res, 413, TEXT_TOO_MANY_NOTES);
      return std::nullopt;
    }
  }
  // With exceptions off, a syntax error comes back as a discarded value, so bad input becomes a
  // 400 here and not a 500 from the exception handler.
  Json j = Json::parse(req.body, nullptr, false);
  if (j.is_discarded() || !j.is_object()) {
    fail(res, 400, TEXT_BAD_REQUEST);
    return std::nullopt;
  }
  return j;
}

// A missing member and one of a wrong type both read as an empty string, so callers need only
// handle empty.
std::string text_member(const Json& j, const char* key) {
  const auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The camel-case name wins whenever it is present, even if its value is null; the snake-case one
// is then not looked at. The pointer leads into record and is valid only as long as record is.
const Json* pick(const Json& record, const char* camel, const char* snake) {
  auto it = record.find(camel);
  if (it != record.end()) return &*it;
  it = record.find(snake);
  return it != record.end() ? &*it : nullptr;
}

// A time member: no value when absent, null or 0; false when of a wrong type.
bool read_time(const Json* v, std::optional<std::int64_t>& out) {
  out.reset();
  if (!v || v->is_null()) return true;
  std::int64_t ms = 0;
  // This branch must come first, because is_number_integer() is also true for unsigned values.
  // Comparing as unsigned before the cast keeps a number above the signed range from turning
  // negative.
  if (v->is_number_unsigned()) {
    const auto u = v->get<std::uint64_t>();
    if (u > std::uint64_t(LATEST_TIME_MS)) return false;
    ms = std::int64_t(u);
  } else if (v->is_number_integer()) {
    ms = v->get<std::int64_t>();
  } else if (v->is_number_float()) {
    const double d = v->get<double>();
    // Whole numbers written as floats are accepted: 12.0 reads as 12, while 12.5 is refused. The
    // range has to be checked before the cast, since converting a double that does not fit into an
    // integer is undefined behaviour.
    if (!std::isfinite(d) || d != std::floor(d) || std::fabs(d) > double(LATEST_TIME_MS)) return false;
    ms = std::int64_t(d);
  } else {
    return false;
  }
  if (ms < 0 || ms > LATEST_TIME_MS) return false;
  // Zero leaves out empty. In read_record() that makes a createdAt of 0 refuse the record, while
  // an updatedAt of 0 falls back to the creation time.
  if (ms != 0) out = ms;
  return true;
}

bool has_nul(const std::string& s) { return s.find('\0') != std::string::npos; }

// A cloud note record as the service keeps it; no value for one it cannot
// keep faithfully (no creation time, a member of a wrong type).
std::optional<NoteVersion> read_record(const Json& r) {
  if (!r.is_object()) return std::nullopt;
  NoteVersion v;
  std::optional<std::int64_t> created, updated;
  if (!read_time(pick(r, "createdAt", "created_at"), created) || !created) return std::nullopt;
  if (!read_time(pick(r, "updatedAt", "updated_at"), updated)) return std::nullopt;
  v.created_at = *created;
  v.updated_at = updated.value_or(*created);

  const auto content = r.find("content");
  if (content != r.end() && content->is_string()) {
    v.content = content->get<std::string>();
  } else if (content != r.end() && !content->is_null()) {
    return std::nullopt;
  }
  const auto tag = r.find("tag");
  if (tag == r.end() || tag->is_null()) {
    v.tag = FALLBACK_TAG;
  } else if (tag->is_string()) {
    v.tag = tag->get<std::string>();
  } else {
    return std::nullopt;
  }
  if (const Json* lock = pick(r, "lockedHash", "locked_hash")) {
    if (lock->is_string()) {
      v.locked_hash = lock->get<std::string>();
    } else if (!lock->is_null()) {
      return std::nullopt;
    }
  }
  const Json* pin = pick(r, "isPinned", "is_pinned");
  // Unlike the other members, a pin of an unexpected type does not refuse the record; it reads as
  // not pinned unless is_true_like() accepts it.
  v.is_pinned = pin && is_true_like(*pin);
  if (has_nul(v.content) || has_nul(v.tag) || has_nul(v.locked_hash)) return std::nullopt;
  return v;
}

// The reverse of read_record(), always with the camel-case names. The id sent is that of the
// revision, and the deletion members are constants.
OJson cloud_record(const Head& h) {
  OJson n = OJson::object();
  n["id"] = h.revision_id;
  n["content"] = h.version.content;
  n["tag"] = h.version.tag;
  n["createdAt"] = h.version.created_at;
  // An empty hash stands for "no lock" and goes out as null, which read_record() takes back as no
  // lock, so a note survives the round trip.
  n["lockedHash"] = h.version.locked_hash.empty() ? OJson(nullptr) : OJson(h.version.locked_hash);
  n["updatedAt"] = h.version.updated_at;
  n["isDeleted"] = false;
  n["deletedAt"] = 0;
  n["isPinned"] = h.version.is_pinned;
  return n;
}

// Percent-encodes byte by byte, so a multi-byte UTF-8 character becomes several escapes. For '+',
// 0x2B, the high half 2 and the low half 11 pick "2" and "B", giving "%2B"; sent bare, a form
// decoder would read it as a space. The unsigned char matters: a negative char would be an invalid
// argument to isalnum and a negative index into hex.
std::string form_escape(const std::string& s) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += char(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

bool is_api_path(const std::string& p) {
  return p == "/api/auth/login" || p == "/api/auth/captcha" || p == "/api/auth/register" ||
         p == "/api/sync/upload" || p == "/api/sync/download" || p == "/api/sync/count";
}

// Meant for paths that passed is_api_path(); any path not named here counts as POST, so a new GET
// route has to be added in both functions.
const char* allowed_method(const std::string& p) {
  return p == "/api/auth/captcha" || p == "/api/sync/download" || p == "/api/sync/count" ? "GET" : "POST";
}

}  // namespace

// The order matters: the configuration is validated before anything uses it, the crypto library is
// initialised before the first hash, and the tables are migrated before a request can reach them.
// An exception from any step leaves no Service behind.
Service::Service(Config config) : config_(std::move(config)) {
  validate(config_);
  init_crypto();
  storage_ = std::make_unique<Storage>(config_.storage());
  storage_->migrate();
  gate_ = std::make_unique<HashGate>(config_.concurrent_hashes);
  // Hashing a random value that is then dropped, with the same limits as real accounts, gives
  // login() something equally costly to verify when the name is unknown.
  dummy_hash_ = hash_password(random_id(), config_.hash_limits);

  if (config_.tls()) {
    server_ = std::make_unique<httplib::SSLServer>(config_.tls_cert.c_str(), config_.tls_key.c_str());
    if (!server_->is_valid())
      throw ConfigError("cannot use the TLS certificate " + config_.tls_cert + " with the key " +
                        config_.tls_key);
  } else {
    server_ = std::make_unique<httplib::Server>();
  }
  const int threads = config_.threads;
  // The library takes ownership of the returned pool and deletes it. The thread count is captured
  // by value, so the factory does not depend on config_.
  server_->new_task_queue = [threads] { return new httplib::ThreadPool(std::size_t(threads)); };
  server_->set_payload_max_length(config_.max_body_bytes);
  server_->set_read_timeout(config_.read_timeout_s, 0);
  server_->set_write_timeout(config_.write_timeout_s, 0);
  server_->set_keep_alive_max_count(std::size_t(config_.keep_alive_max));
  server_->set_keep_alive_timeout(config_.keep_alive_timeout_s);

  // Runs before the body is read: what must not be read is refused here.
  server_->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    std::size_t header_bytes = req.method.size() + req.target.size();
    // The 4 stands for the colon, space and line break around each header: "Host: a" counts as 4 +
    // 1 + 4 = 9 bytes.
    for (const auto& [name, value] : req.headers) header_bytes += name.size() + value.size() + 4;
    if (header_bytes > config_.max_header_bytes) {
      // The body has not been read at this point. Closing the connection keeps its bytes from
      // being taken for the next request; the other early refusals below do the same.
      res.set_header("Connection", "close");
      fail(res, 431, "请求头过大");
      return httplib::Server::HandlerResponse::Handled;
    }
    // The library would read a chunked body without a bound.
    if (req.has_header("Transfer-Encoding")) {
      res.set_header("Connection", "close");
      fail(res, 411, "请求须带 Content-Length，不支持分块传输");
      return httplib::Server::HandlerResponse::Handled;
    }
    if (req.has_header("Content-Length")) {
      const std::string v = req.get_header_value("Content-Length");
      char* end = nullptr;
      // strtoull sets errno on overflow but never clears it, so a stale ERANGE would refuse a good
      // request.
      errno = 0;
      const unsigned long long n = std::strtoull(v.c_str(), &end, 10);
      // A trailing character as in "12x" leaves end short of the terminator. The minus sign needs
      // its own test, because strtoull accepts "-1" and wraps it to a huge number.
      if (v.empty() || *end != '\0' || errno == ERANGE || v[0] == '-') {
        res.set_header("Connection", "close");
        fail(res, 400, TEXT_BAD_REQUEST);
        return httplib::Server::HandlerResponse::Handled;
      }
      // Only an upload carries a large body; the account routes take a
      // few hundred bytes.
      const bool upload = req.path == "/api/sync/upload";
      // The small limit is 65536 bytes, so a length of 70000 gets 413 on the login route but may
      // pass on the upload route, up to max_body_bytes.
      if (n > (upload ? config_.max_body_bytes : MAX_SMALL_BODY_BYTES)) {
        res.set_header("Connection", "close");
        fail(res, 413, "请求内容过大");
        return httplib::Server::HandlerResponse::Handled;
      }
      // A large body is read only for a session that may send one.
      if (upload && n > MAX_SMALL_BODY_BYTES && req.method == "POST") {
        const std::string auth = req.get_header_value("Authorization");
        // The cheap text checks run first, so the database is asked only about a plausible header.
        // "Bearer " is 7 characters long. upload() authenticates again, which also covers the
        // small bodies that skip this block.
        if (auth.rfind("Bearer ", 0) != 0 || auth.size() > 512 ||
            !storage_->find_session(sha256_hex(auth.substr(7)), now())) {
          res.set_header("Connection", "close");
          fail(res, 401, TEXT_EXPIRED);
          return httplib::Server::HandlerResponse::Handled;
        }
      }
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });
  // A client that asks first learns at once that a body is too large.
  server_->set_expect_100_continue_handler([this](const httplib::Request& req, httplib::Response& res) {
    const std::string v = req.get_header_value("Content-Length");
    // A number too big for strtoull comes back as its maximum and so is refused as well. The lower
    // limit of the other routes is left to the pre-routing handler.
    if (!v.empty() && std::strtoull(v.c_str(), nullptr, 10) > config_.max_body_bytes) {
      res.set_header("Connection", "close");
      fail(res, 413, "请求内容过大");
      return 413;
    }
    return 100;
  });
  // Whatever the library answers by itself (404, 413, 400 …) is JSON too.
  server_->set_error_handler([](const httplib::Request&, httplib::Response& res) {
    // Replies made by fail() already carry JSON and must pass untouched, or their specific
    // messages would be replaced by the general ones below.
    if (!res.body.empty() && res.get_header_value("Content-Type").rfind("application/json", 0) == 0) return;
    const int status = res.status;
    std::string text = TEXT_BAD_REQUEST;
    if (status == 404) text = "接口不存在";
    if (status == 413) text = "请求内容过大";
    if (status >= 500) text = TEXT_INTERNAL;
    fail(res, status, text);
  });
  // The detail goes to stderr only; the client gets the general 500 text. Rethrowing is the way to
  // get at the exception's type and message from an exception_ptr.
  server_->set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr ep) {
    try {
      if (ep) std::rethrow_exception(ep);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "kwillo-sync: %s\n", e.what());
    } catch (...) {
    }
    fail(res, 500, TEXT_INTERNAL);
  });
  // Every path and method lands in one handler, so that route() decides between 404 and 405
  // itself; a method without a pattern would be answered by the library. HEAD requests are served
  // through the Get pattern.
  auto handler = [this](const httplib::Request& req, httplib::Response& res) { route(req, res); };
  server_->Get(".*", handler);
  server_->Post(".*", handler);
  server_->Put(".*", handler);
  server_->Patch(".*", handler);
  server_->Delete(".*", handler);
  server_->Options(".*", handler);
}

Service::~Service() { stop(); }

namespace {

// The packaged library listens with a backlog of 5: a burst of new
// connections beyond that waits a second for TCP to retry. Its socket is
// not reachable through its interface, so find the listening socket on our
// port and widen the queue (listen again only changes the backlog).
void widen_backlog(int port) {
#ifndef _WIN32
  // Descriptors 0 to 2 are the standard streams. A number that is closed or not a socket fails
  // getsockopt() and is skipped, so gaps in the range do no harm.
  for (int fd = 3; fd < 4096; ++fd) {
    int listening = 0;
    socklen_t len = sizeof listening;
    if (getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &len) != 0 || !listening) continue;
    sockaddr_storage addr{};
    socklen_t alen = sizeof addr;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &alen) != 0) continue;
    int bound = -1;
    // The port is stored in network byte order, so it must go through ntohs before it is compared.
    // A family other than IPv4 or IPv6 leaves bound at -1, which matches no port.
    if (addr.ss_family == AF_INET) bound = ntohs(reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
    if (addr.ss_family == AF_INET6) bound = ntohs(reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port);
    if (bound == port) ::listen(fd, 1024);
  }
#else
  (void)port;
#endif
}

}  // namespace

int Service::bind() {
  // Port 0 lets the system choose a free port, and the chosen one is returned. A failed bind gives
  // -1, so callers should test for a positive result.
  const int port = config_.port == 0
                       ? server_->bind_to_any_port(config_.listen)
                       : (server_->bind_to_port(config_.listen, config_.port) ? config_.port : -1);
  // This has to follow the bind, since the library starts listening as part of it; before that
  // there is no listening socket to find.
  if (port > 0) widen_backlog(port);
  return port;
}

bool Service::run() { return server_->listen_after_bind(); }
void Service::stop() {
  if (server_) server_->stop();
}
bool Service::running() const { return server_ && server_->is_running(); }

// Milliseconds since the Unix epoch. A configured clock replaces the system's for session expiry,
// login windows, captcha lifetimes and the daily limit alike.
std::int64_t Service::now() const {
  if (config_.clock) return config_.clock();
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::string Service::day_of(std::int64_t ms) const {
  // The zone decides when the daily upload count starts afresh. In Asia/Shanghai, eight hours
  // ahead of UTC, 17:00 UTC on 20 December already belongs to the 21st.
  const QTimeZone zone(QByteArray::fromStdString(config_.time_zone));
  return QDateTime::fromMSecsSinceEpoch(ms, zone).date().toString(Qt::ISODate).toStdString();
}

void Service::route(const httplib::Request& req, httplib::Response& res) {
  const std::string& p = req.path;
  if (!is_api_path(p)) return fail(res, 404, "接口不存在");
  const char* allowed = allowed_method(p);
  // HEAD is accepted wherever GET is, although the Allow header names GET alone.
  if (req.method != allowed && !(req.method == "HEAD" && std::string(allowed) == "GET")) {
    res.set_header("Allow", allowed);
    return fail(res, 405, "不支持的请求方法");
  }
  if (p == "/api/auth/login") return login(req, res);
  if (p == "/api/auth/captcha") return captcha(req, res);
  if (p == "/api/auth/register") return register_account(req, res);
  if (p == "/api/sync/upload") return upload(req, res);
  if (p == "/api/sync/download") return download(req, res);
  // Only the count path is left here, because is_api_path() has let through no other. A path added
  // there without a branch above would end up in count().
  return count(req, res);
}

std::string Service::client_address(const httplib::Request& req) const {
  if (config_.trust_forwarded_for) {
    // The proxy appends the address it saw last: to the one header, or as a
    // header of its own after any the client sent (several headers are one
    // list in order), so only the last entry of the last header is its word.
    const std::size_t headers = req.get_header_value_count("X-Forwarded-For");
    const std::string fwd = headers ? req.get_header_value("X-Forwarded-For", headers - 1) : std::string();
    if (!fwd.empty()) {
      // For "a, b" the last comma is at index 1, so the text from index 2, " b", is kept and then
      // trimmed to "b". Without a comma the whole value is used.
      std::string last = fwd.substr(fwd.rfind(',') == std::string::npos ? 0 : fwd.rfind(',') + 1);
      while (!last.empty() && last.front() == ' ') last.erase(0, 1);
      while (!last.empty() && last.back() == ' ') last.pop_back();
      // A blank last entry is not used as an address; the peer address of the connection takes its
      // place.
      if (!last.empty()) return last;
    }
  }
  return req.remote_addr;
}

std::string Service::gated_hash(const std::string& password) {
  if (!gate_->acquire(std::chrono::seconds(10))) return {};
  const std::string hash = hash_password(password, config_.hash_limits);
  gate_->release();
  return hash;
}

// Only the SHA-256 of the token is stored, so the plain token exists just in the reply to the
// client. Expired sessions are cleared out at each login or registration. DAY_MS is 64 bits wide,
// which keeps the product from overflowing an int: 30 days are 2,592,000,000 ms.
std::string Service::issue_session(std::int64_t user_id) {
  const std::string token = new_token();
  const std::int64_t t = now();
  storage_->delete_expired_sessions(t);
  storage_->create_session(sha256_hex(token), user_id, t, t + config_.session_days * DAY_MS);
  return token;
}

void Service::login(const httplib::Request& req, httplib::Response& res) {
  const auto body = json_object(req, res);
  if (!body) return;
  const std::string password = text_member(*body, "password");
  const auto name = normalise_username(text_member(*body, "username"));
  const std::string address = client_address(req);
  const std::int64_t t = now();
  const std::int64_t window = std::int64_t(config_.login_window_s) * 1000;
  // Names that cannot be normalised share the empty key, so together they count against a single
  // name limit.
  const std::string name_key = name.value_or("");
  // The attempt is counted before the password is checked, in one statement,
  // so attempts sent at once cannot all pass the check before any is counted;
  // one that proves not to be a failure is taken back.
  const int by_name = storage_->record_failure("name", name_key, t, window);
  const int by_address = storage_->record_failure("addr", address, t, window);
  auto forgive = [&] {
    storage_->forgive_failure("name", name_key, t, window);
    storage_->forgive_failure("addr", address, t, window);
  };
  // The limit itself is still allowed: with 5, a count of 5 goes on and a count of 6 is refused.
  // Taking the refused attempt back means that retrying during a lockout does not add to the
  // count.
  if (by_name > config_.login_failures_per_name || by_address > config_.login_failures_per_address) {
    forgive();
    return fail(res, 429, TEXT_TOO_MANY_LOGINS);
  }

  const std::optional<User> user = name ? storage_->find_user(*name) : std::nullopt;
  if (!gate_->acquire(std::chrono::seconds(10))) {
    // No password was checked, so a busy server must not cost the client one of its attempts.
    forgive();
    return fail(res, 503, TEXT_BUSY);
  }
  // The length test comes first, so an overlong password is never hashed. An unknown name still
  // pays for a full verification against dummy_hash_, and the final test of user keeps even a
  // match there from logging in.
  const bool good = password.size() <= MAX_PASSWORD_BYTES &&
                    verify_password(user ? user->password_hash : dummy_hash_, password) && user;
  // The slot must be given back before the rehash below, since gated_hash() takes one of its own;
  // with a single slot, holding on to it would make that call wait out its ten seconds and fail.
  gate_->release();
  // Unknown name and wrong password get the same answer, and here the counted failure stays.
  if (!good) return fail(res, 401, TEXT_BAD_LOGIN);
  // A success clears the name's whole count but takes only this attempt off the address. Otherwise
  // one working account would wipe out the failures its address collected on other names.
  storage_->clear_failures("name", name_key);
  storage_->forgive_failure("addr", address, t, window);
  // The plain password is at hand only during a login, so this is the moment to move an old hash
  // to the current limits. If the gate stays shut the old hash remains and the login still
  // succeeds.
  if (needs_rehash(user->password_hash, config_.hash_limits)) {
    const std::string fresh = gated_hash(password);
    if (!fresh.empty()) storage_->set_password_hash(user->id, fresh);
  }
  OJson out = OJson::object();
  out["ok"] = true;
  out["token"] = issue_session(user->id);
  out["username"] = user->username;
  out["nickname"] = user->nickname;
  reply(res, 200, out);
}

void Service::captcha(const httplib::Request& req, httplib::Response& res) {
  if (config_.registration != Registration::captcha) return fail(res, 404, "本服务不使用图形验证码");
  const std::int64_t t = now();
  const std::int64_t window = std::int64_t(config_.login_window_s) * 1000;
  // The failure counter doubles as a rate limit under its own kind. Each captcha request counts
  // and none is taken back, within the same window as logins.
  if (storage_->record_failure("captcha", client_address(req), t, window) > config_.captchas_per_address)
    return fail(res, 429, "请求过于频繁，请稍后再试");
  const Captcha c = config_.captcha_source ? config_.captcha_source() : make_captcha();
  const std::string id = random_id();
  // The answer is stored only as a hash bound to its id. register_account() builds the same
  // "id:answer" text, so the two must change together.
  storage_->put_captcha(id, sha256_hex(id + ":" + c.answer), t + CAPTCHA_LIFETIME_MS, t);
  OJson out = OJson::object();
  out["ok"] = true;
  out["captchaId"] = id;
  out["image"] = c.svg;
  out["expiresIn"] = CAPTCHA_LIFETIME_MS / 1000;
  reply(res, 200, out);
}

// Fails closed: a missing token, a network error, a status other than 200 or an unreadable answer
// all count as not verified.
bool Service::verify_turnstile(const std::string& token, const std::string& address) {
  if (token.empty() || token.size() > 4096) return false;
  HttpRequest r;
  r.method = "POST";
  r.url = config_.turnstile_verify_url;
  r.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
  r.body = "secret=" + form_escape(config_.turnstile_secret) + "&response=" + form_escape(token) +
           "&remoteip=" + form_escape(address);
  r.connect_timeout = std::chrono::seconds(10);
  r.data_timeout = std::chrono::seconds(10);
  // The body carries the secret, which should go to the configured URL and not to wherever a
  // redirect points.
  r.follow_redirects = false;
  r.max_body_bytes = 64 << 10;
  const HttpResponse answer = http_send(r);
  if (!answer.received || answer.status != 200) {
    std::fprintf(stderr, "kwillo-sync: Turnstile check failed: %s (HTTP %ld)\n", answer.error.c_str(),
                 answer.status);
    return false;
  }
  const Json j = Json::parse(answer.body, nullptr, false);
  // Only the JSON boolean true passes; the string "true" or the number 1 does not.
  return j.is_object() && j.contains("success") && j["success"].is_boolean() && j["success"].get<bool>();
}

// The checks run from cheap to costly: the form of name and password, then the captcha or
// Turnstile, then the name lookup, and the hash last. A mistyped name is therefore answered before
// the captcha is touched.
void Service::register_account(const httplib::Request& req, httplib::Response& res) {
  if (config_.registration == Registration::closed) return fail(res, 403, "本服务未开放注册");
  const auto body = json_object(req, res);
  if (!body) return;
  const auto name = normalise_username(text_member(*body, "username"));
  if (!name) return fail(res, 400, "用户名须为 1-64 个字符，且不能含控制字符");
  const std::string password = text_member(*body, "password");
  if (password.empty()) return fail(res, 400, "密码不能为空");
  if (password.size() > MAX_PASSWORD_BYTES) return fail(res, 400, "密码过长");

  const std::int64_t t = now();
  if (config_.registration == Registration::captcha) {
    const std::string id = text_member(*body, "captchaId");
    std::string answer = text_member(*body, "captchaAnswer");
    while (!answer.empty() && std::isspace(static_cast<unsigned char>(answer.back()))) answer.pop_back();
    while (!answer.empty() && std::isspace(static_cast<unsigned char>(answer.front()))) answer.erase(0, 1);
    const auto expected = id.empty() ? std::nullopt : storage_->take_captcha(id, t);
    // An unknown or expired id and a wrong answer get the same reply. The hashes are compared in
    // constant time, so the duration does not show how much of them matched.
    if (!expected || !equal_constant_time(*expected, sha256_hex(id + ":" + answer)))
      return fail(res, 403, "验证码错误或已过期，请重新获取");
  } else if (config_.registration == Registration::turnstile) {
    if (!verify_turnstile(text_member(*body, "turnstileToken"), client_address(req)))
      return fail(res, 403, "人机验证失败，请重试");
  }
  // This early lookup only saves the cost of a hash. Two registrations can both pass it, so the
  // result of create_user() below is what decides who gets the name.
  if (storage_->find_user(*name)) return fail(res, 409, "用户名已被注册");
  const std::string hash = gated_hash(password);
  if (hash.empty()) return fail(res, 503, TEXT_BUSY);
  std::string nickname = normalise_nickname(text_member(*body, "nickname"));
  if (nickname.empty()) nickname = *name;
  const auto id = storage_->create_user(*name, nickname, hash, t);
  if (!id) return fail(res, 409, "用户名已被注册");
  OJson out = OJson::object();
  out["ok"] = true;
  out["token"] = issue_session(*id);
  out["username"] = *name;
  out["nickname"] = nickname;
  reply(res, 200, out);
}

// Skips the registration mode, the captcha and the hash gate. error must not be null, since each
// failure writes to it unchecked. The name also serves as the nickname.
bool Service::add_user(const std::string& username, const std::string& password, std::string* error) {
  const auto name = normalise_username(username);
  if (!name) {
    *error = "the user name must be 1-64 characters without control characters";
    return false;
  }
  if (password.empty() || password.size() > MAX_PASSWORD_BYTES) {
    *error = "the password must be 1-1024 bytes";
    return false;
  }
  const std::string hash = hash_password(password, config_.hash_limits);
  if (hash.empty()) {
    *error = "cannot hash the password (out of memory)";
    return false;
  }
  if (!storage_->create_user(*name, *name, hash, now())) {
    *error = "the user name \"" + *name + "\" is taken";
    return false;
  }
  return true;
}

// On failure the 401 has already been written and the caller must simply return; out is complete
// only when the result is true.
bool Service::authenticate(const httplib::Request& req, httplib::Response& res, Authed& out) {
  const std::string auth = req.get_header_value("Authorization");
  const std::string prefix = "Bearer ";
  // The first test demands at least one character after the prefix, so a bare "Bearer " never
  // reaches the database.
  if (auth.size() <= prefix.size() || auth.compare(0, prefix.size(), prefix) != 0 || auth.size() > 512) {
    fail(res, 401, TEXT_EXPIRED);
    return false;
  }
  out.token_hash = sha256_hex(auth.substr(prefix.size()));
  const std::int64_t t = now();
  const auto session = storage_->find_session(out.token_hash, t);
  if (!session) {
    fail(res, 401, TEXT_EXPIRED);
    return false;
  }
  out.user_id = session->user_id;
  // Sliding expiry, written at most about once a day per session.
  const std::int64_t lifetime = config_.session_days * DAY_MS;
  // With a 30-day lifetime a new session has 30 days left and is not written again; once less than
  // 29 remain, the next request sets it back to 30.
  if (session->expires_at - t < lifetime - DAY_MS) storage_->extend_session(out.token_hash, t + lifetime);
  return true;
}

void Service::upload(const httplib::Request& req, httplib::Response& res) {
  Authed who;
  if (!authenticate(req, res, who)) return;
  // A record of the client has nine members: a few more values each is room
  // enough for any record worth reading.
  const auto body = json_object(req, res, config_.max_notes * 16 + 64);
  if (!body) return;
  const auto notes = body->find("notes");
  if (notes == body->end() || !notes->is_array()) return fail(res, 400, "请求格式错误：notes 须为笔记列表");
  // Still needed after the value count, which would let through far more notes if they were small:
  // 16000 empty objects fit within the bound for 1000.
  if (notes->size() > config_.max_notes) return fail(res, 413, TEXT_TOO_MANY_NOTES);
  std::vector<NoteVersion> records;
  records.reserve(notes->size());
  for (std::size_t i = 0; i < notes->size(); ++i) {
    auto v = read_record((*notes)[i]);
    // All records are read before storage is called, so one bad note refuses the whole upload with
    // nothing written. The number shown to the user starts at 1.
    if (!v) return fail(res, 400, "第 " + std::to_string(i + 1) + " 条笔记的格式错误，未上传任何笔记");
    records.push_back(std::move(*v));
  }
  const UploadOutcome out =
      storage_->upload(who.user_id, who.token_hash, day_of(now()), config_.daily_limit, records);
  if (out.status == UploadStatus::over_limit) return fail(res, 429, TEXT_DAILY_LIMIT);
  if (out.status == UploadStatus::too_many_notes) return fail(res, 413, TEXT_TOO_MANY_NOTES);
  OJson r = OJson::object();
  r["ok"] = true;
  r["count"] = out.count;
  r["total"] = config_.daily_limit;
  r["added"] = out.new_heads;
  r["unchanged"] = out.unchanged;
  r["conflicts"] = out.conflicts;
  reply(res, 200, r);
}

void Service::download(const httplib::Request& req, httplib::Response& res) {
  Authed who;
  if (!authenticate(req, res, who)) return;
  OJson list = OJson::array();
  for (const Head& h : storage_->download(who.user_id, who.token_hash)) list.push_back(cloud_record(h));
  OJson r = OJson::object();
  r["ok"] = true;
  r["notes"] = std::move(list);
  reply(res, 200, r);
}

void Service::count(const httplib::Request& req, httplib::Response& res) {
  Authed who;
  if (!authenticate(req, res, who)) return;
  OJson r = OJson::object();
  r["ok"] = true;
  // The day comes from day_of() just as in upload(); a different day boundary here would report a
  // count that does not match the limit being applied.
  r["count"] = storage_->upload_count(who.user_id, day_of(now()));
  r["total"] = config_.daily_limit;
  reply(res, 200, r);
}

}  // namespace kwillo::sync
