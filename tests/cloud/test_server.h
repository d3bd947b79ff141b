#pragma once

// An in-process stand-in for the sync service (and the update host) on
// 127.0.0.1, for the client tests: the six endpoints over a small in-memory
// account store, every request recorded, and switches for canned replies.

#include <QTemporaryDir>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace kwillo::test {

struct RecordedRequest {
  std::string method;
  std::string path;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  bool has_header(const std::string& name) const;
  // The first value of a header (names compare case-insensitively).
  std::string header(const std::string& name) const;
};

enum class Canned {
  none,               // the service as it is
  unauthorized_json,  // 401 {"ok": false, "error": "未登录"}
  server_error_html,  // 500 with an HTML page
  ok_not_json,        // 200 text that is no JSON
  stall,              // accepts the request and never answers (until released)
  redirect,           // 307 to the same path under /moved, which is then served
  custom,             // the reply given to set_custom_reply
  drip,               // 200 {"ok":true}, its leading blanks sent a byte at a time (set_drip)
};

class TestSyncServer {
 public:
  enum class Tls { off, self_signed };

  explicit TestSyncServer(Tls tls = Tls::off);
  ~TestSyncServer();
  TestSyncServer(const TestSyncServer&) = delete;
  TestSyncServer& operator=(const TestSyncServer&) = delete;

  // "http://127.0.0.1:{port}" or "https://127.0.0.1:{port}".
  std::string base_url() const;
  int port() const { return port_; }
  // PEM file of the self-signed certificate (HTTPS variant only).
  std::string certificate_file() const { return cert_file_; }

  void set_canned(Canned canned);
  void set_custom_reply(int status, std::string content_type, std::string body);
  // Canned::drip: `blanks` single bytes, `interval` apart, then the rest at
  // once, or never (until released) when stall_after is set.
  void set_drip(std::chrono::milliseconds interval, int blanks, bool stall_after = false);
  // Body of /update/check.txt; no value answers 404.
  void set_version_file(std::optional<std::string> body);

  // Accounts: the token that login returns for this user.
  std::string add_account(const std::string& username, const std::string& password);
  nlohmann::ordered_json stored_notes(const std::string& username) const;
  void set_stored_notes(const std::string& username, nlohmann::ordered_json notes);
  int sync_count_of(const std::string& username) const;

  std::vector<RecordedRequest> requests() const;
  void clear_requests();

  // Lets stalled replies finish; stop() does it too.
  void release_stalled();
  void stop();

 private:
  struct Account {
    std::string password;
    std::string nickname;
    std::string token;
    nlohmann::ordered_json notes = nlohmann::ordered_json::array();
    int count = 0;
  };

  void handle(const httplib::Request& req, httplib::Response& res);
  void serve(const std::string& method, const std::string& path, const std::string& body,
             const httplib::Request& req, httplib::Response& res);
  Account* account_for_token(const httplib::Request& req);
  std::string add_account_locked(const std::string& username, const std::string& password,
                                 const std::string& nickname);

  QTemporaryDir dir_;
  std::string cert_file_;
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  bool tls_ = false;

  mutable std::mutex mutex_;
  std::condition_variable released_cv_;
  bool released_ = false;
  Canned canned_ = Canned::none;
  int custom_status_ = 200;
  std::string custom_type_;
  std::string custom_body_;
  std::chrono::milliseconds drip_interval_{0};
  int drip_blanks_ = 0;
  bool drip_stall_ = false;
  std::optional<std::string> version_file_;
  std::map<std::string, Account> accounts_;
  int next_token_ = 1;
  std::vector<RecordedRequest> requests_;
};

}  // namespace kwillo::test
