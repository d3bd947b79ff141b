/*
 * Talks to the account and note sync service over HTTP with JSON bodies. The public calls build a
 * body or pass a token, and _req() adds the address and headers, sends the request and checks the
 * reply. Each call returns a record: either the JSON object the service sent, or one made by
 * failure() with "ok" false and an "error" text. The result_ helpers read members from such a
 * record without trusting their presence or type.
 */
#include "cloud/api_client.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <mutex>

#include "app/json_depth.h"
#include "app/settings.h"
#include "build_config.h"
#include "cloud/http_client.h"

namespace kwillo {
namespace {

// Applied separately to connecting and to data, so a whole request may take longer than this.
constexpr std::chrono::seconds SERVICE_TIMEOUT{15};

// The static is built on the first call, so the address does not depend on the order in which
// globals are initialised.
OverridableAddress& base_url_seam() {
  static OverridableAddress address(build_config::BASE_URL);
  return address;
}

ResultRecord failure(const std::string& error) {
  ResultRecord record = ResultRecord::object();
  record["ok"] = false;
  record["error"] = error;
  return record;
}

// nlohmann's texts start with "[json.exception.parse_error.101] "; the rest
// is the useful part.
std::string parse_error_text(const std::exception& e) {
  // A text without the bracketed prefix is kept whole.
  std::string text = e.what();
  if (!text.empty() && text.front() == '[') {
    const auto end = text.find("] ");
    if (end != std::string::npos) text.erase(0, end + 2);
  }
  return "invalid JSON reply: " + text;
}

std::string utf8(const QString& text) { return text.toStdString(); }

}  // namespace

// A missing member, a member of another type and a record that is not an object all give a null
// QString, so callers need no checks of their own.
QString result_text(const ResultRecord& record, const char* key) {
  if (!record.is_object()) return QString();
  const auto it = record.find(key);
  if (it == record.end() || !it->is_string()) return QString();
  return QString::fromStdString(it->get_ref<const std::string&>());
}

// An empty "error" text counts as no error, the same as a missing one.
std::optional<QString> result_error(const ResultRecord& record) {
  const QString error = result_text(record, "error");
  if (error.isEmpty()) return std::nullopt;
  return error;
}

// Accepts whole numbers in any JSON form that fits qint64: 3 and 3.0 both give 3, while 3.5, "3"
// and a missing member give the fallback.
qint64 result_int(const ResultRecord& record, const char* key, qint64 fallback) {
  if (!record.is_object()) return fallback;
  const auto it = record.find(key);
  if (it == record.end()) return fallback;
  // Must come before the signed test, because nlohmann's is_number_integer() is also true for
  // unsigned values. 9223372036854775808 is one above the qint64 maximum, so it gives the fallback
  // instead of turning negative.
  if (it->is_number_unsigned()) {
    const auto u = it->get<std::uint64_t>();
    return u <= std::uint64_t(std::numeric_limits<qint64>::max()) ? qint64(u) : fallback;
  }
  if (it->is_number_integer()) return it->get<std::int64_t>();
  if (it->is_number_float()) {
    const double d = it->get<double>();
    // The bound lies a little below 2^63, about 9.223e18, so the cast cannot overflow; NaN and
    // infinity are refused before it.
    if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 9.2e18) return qint64(d);
  }
  return fallback;
}

// Order of choice: an address that differs from the built-in one, then the configured one, then
// the built-in one. It is worked out anew for each request, so a changed setting applies from the
// next call.
std::string base_url() {
  const std::string chosen = base_url_seam().get();
  if (chosen != build_config::BASE_URL) return chosen;  // a test's own service
  // A user's own service, from settings.json.
  const std::string own = configured_sync_url();
  return own.empty() ? chosen : own;
}

void set_base_url_for_tests(std::string url) { base_url_seam().set(std::move(url)); }

std::string json_request_body(const nlohmann::ordered_json& body) {
  // Invalid UTF-8 cannot come from QString; replace rather than throw anyway.
  return body.dump(-1, ' ', true, nlohmann::ordered_json::error_handler_t::replace);
}

// Every service call passes through here, and failures are returned as records, not thrown. path
// is appended to the base address as it stands, so it must begin with a slash.
ResultRecord ApiClient::_req(const std::string& method, const std::string& path, const QString& token,
                             const std::optional<nlohmann::ordered_json>& body) {
  try {
    HttpRequest request;
    request.method = method;
    request.url = base_url() + path;
    request.headers = {{"Content-Type", "application/json"}, {"User-Agent", API_USER_AGENT}};
    // Calls made before login pass an empty token and send no Authorization header.
    if (!token.isEmpty()) request.headers.emplace_back("Authorization", "Bearer " + utf8(token));
    if (body) request.body = json_request_body(*body);
    request.connect_timeout = SERVICE_TIMEOUT;
    request.data_timeout = SERVICE_TIMEOUT;

    const HttpResponse response = http_send(request);
    // Without a response there is no status to judge, so the transport's own error text is passed
    // on.
    if (!response.received) return failure("网络错误: " + response.error);

    const bool success = response.status >= 200 && response.status <= 299;
    // Depth is measured on the raw text, before the parser builds a tree from it.
    if (!json_nesting_within(response.body, JSON_MAX_DEPTH)) {
      if (success) return failure("网络错误: the reply is nested too deeply");
      return failure("HTTP " + std::to_string(response.status));
    }
    ResultRecord parsed;
    try {
      parsed = ResultRecord::parse(response.body);
    } catch (const nlohmann::ordered_json::parse_error& e) {
      if (success) return failure("网络错误: " + parse_error_text(e));
      // An error status with an unreadable body is reported by its number: a 502 with an HTML page
      // gives "HTTP 502", which says more than a parse error would.
      return failure("HTTP " + std::to_string(response.status));
    }
    // Callers read members; a reply of another JSON type cannot be one.
    if (!parsed.is_object()) {
      if (success) return failure("网络错误: the reply is not a JSON object");
      return failure("HTTP " + std::to_string(response.status));
    }
    // An object is returned even for an error status, so the service's own "error" text reaches
    // the caller. The status itself is not added to the record.
    return parsed;
  } catch (const std::exception& e) {
    // Only memory exhaustion gets here; the caller still gets a record.
    return failure(std::string("网络错误: ") + e.what());
  }
}

ResultRecord ApiClient::login(const QString& username, const QString& password) {
  ResultRecord body = ResultRecord::object();
  body["username"] = utf8(username);
  body["password"] = utf8(password);
  return _req("POST", "/api/auth/login", QString(), body);
}

ResultRecord ApiClient::get_captcha() { return _req("GET", "/api/auth/captcha"); }

// Posts to the same path as register_with_turnstile(); the two differ only in the proof they
// carry, here a captcha id and its answer.
ResultRecord ApiClient::register_account(const QString& username, const QString& password,
                                         const QString& nickname, const QString& captcha_id,
                                         const QString& captcha_answer) {
  ResultRecord body = ResultRecord::object();
  body["username"] = utf8(username);
  body["password"] = utf8(password);
  body["nickname"] = utf8(nickname);
  body["captchaId"] = utf8(captcha_id);
  body["captchaAnswer"] = utf8(captcha_answer);
  return _req("POST", "/api/auth/register", QString(), body);
}

// Carries one token in place of the captcha pair.
ResultRecord ApiClient::register_with_turnstile(const QString& username, const QString& password,
                                                const QString& nickname, const QString& turnstile_token) {
  ResultRecord body = ResultRecord::object();
  body["username"] = utf8(username);
  body["password"] = utf8(password);
  body["nickname"] = utf8(nickname);
  body["turnstileToken"] = utf8(turnstile_token);
  return _req("POST", "/api/auth/register", QString(), body);
}

// The notes go under "notes" unchanged, so their layout is the caller's responsibility.
ResultRecord ApiClient::upload(const QString& token, const nlohmann::ordered_json& notes) {
  ResultRecord body = ResultRecord::object();
  body["notes"] = notes;
  return _req("POST", "/api/sync/upload", token, body);
}

ResultRecord ApiClient::download(const QString& token) { return _req("GET", "/api/sync/download", token); }

ResultRecord ApiClient::sync_count(const QString& token) { return _req("GET", "/api/sync/count", token); }

}  // namespace kwillo
