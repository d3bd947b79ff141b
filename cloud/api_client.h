#pragma once

#include <QString>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace kwillo {

// What every service call yields: the reply's JSON object unchanged, or
// {"ok": false, "error": …} when the exchange failed.
using ResultRecord = nlohmann::ordered_json;

inline constexpr const char API_USER_AGENT[] =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 KW3.8";

// The sync service client. Stateless: every call is blocking, meant for a
// worker thread, safe to run on several at once, and never throws.
class ApiClient {
 public:
  static ResultRecord login(const QString& username, const QString& password);
  static ResultRecord get_captcha();
  // Registration with a captcha answer ("register" is a C++ keyword).
  static ResultRecord register_account(const QString& username, const QString& password,
                                       const QString& nickname, const QString& captcha_id,
                                       const QString& captcha_answer);
  static ResultRecord register_with_turnstile(const QString& username, const QString& password,
                                              const QString& nickname, const QString& turnstile_token);
  // notes: the array that NoteRepo::to_cloud_list builds, sent as it is.
  static ResultRecord upload(const QString& token, const nlohmann::ordered_json& notes);
  static ResultRecord download(const QString& token);
  static ResultRecord sync_count(const QString& token);

  // The one request routine: BASE_URL + path, JSON headers, the bearer token
  // when not empty, the body serialised with non-ASCII escaped.
  static ResultRecord _req(const std::string& method, const std::string& path,
                           const QString& token = QString(),
                           const std::optional<nlohmann::ordered_json>& body = std::nullopt);
};

// Readers for what callers take from a result record; a value of the wrong
// type reads as absent, so a malformed reply cannot throw.
// A string member ("token"); empty when absent or not a string.
QString result_text(const ResultRecord& record, const char* key);
// The "error" text; no value when absent, empty or not a string (the caller
// then shows its own default).
std::optional<QString> result_error(const ResultRecord& record);
// A whole-number member ("count", "total"); fallback when absent or not one.
qint64 result_int(const ResultRecord& record, const char* key, qint64 fallback);

// The service origin in use: a test's replacement, else the sync_url of
// settings.json, else build_config::BASE_URL.
std::string base_url();
// Tests: point the client at a local service; empty restores BASE_URL.
void set_base_url_for_tests(std::string url);

// The request body as sent: keys in order, non-ASCII as \u escapes.
std::string json_request_body(const nlohmann::ordered_json& body);

}  // namespace kwillo
