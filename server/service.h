#pragma once

// The HTTP side of kwillo-sync: the six routes of the client's API on
// cpp-httplib, every reply a JSON object.

#include <cstdint>
#include <memory>
#include <string>

#include "server/config.h"
#include "server/storage.h"

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace kwillo::sync {

class Service {
 public:
  // Opens and upgrades the database; throws on a bad configuration or a
  // database that cannot be opened.
  explicit Service(Config config);
  ~Service();
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  // Binds the configured address; gives the port (useful with port 0).
  int bind();
  // Serves until stop(); returns false when serving failed.
  bool run();
  void stop();
  bool running() const;

  Storage& storage() { return *storage_; }
  const Config& config() const { return config_; }
  std::int64_t now() const;
  // The service's calendar day of a time, "2026-12-21".
  std::string day_of(std::int64_t ms) const;

  // Creates an account directly (kwillo-sync user add); false when taken.
  bool add_user(const std::string& username, const std::string& password, std::string* error);

 private:
  void route(const httplib::Request& req, httplib::Response& res);
  void login(const httplib::Request& req, httplib::Response& res);
  void captcha(const httplib::Request& req, httplib::Response& res);
  void register_account(const httplib::Request& req, httplib::Response& res);
  void upload(const httplib::Request& req, httplib::Response& res);
  void download(const httplib::Request& req, httplib::Response& res);
  void count(const httplib::Request& req, httplib::Response& res);

  struct Authed {
    std::int64_t user_id;
    std::string token_hash;
  };
  bool authenticate(const httplib::Request& req, httplib::Response& res, Authed& out);
  std::string client_address(const httplib::Request& req) const;
  bool verify_turnstile(const std::string& token, const std::string& address);
  // Hashes under the gate; empty when the gate stayed shut or hashing failed.
  std::string gated_hash(const std::string& password);
  std::string issue_session(std::int64_t user_id);

  Config config_;
  std::unique_ptr<Storage> storage_;
  std::unique_ptr<httplib::Server> server_;
  std::unique_ptr<HashGate> gate_;
  std::string dummy_hash_;  // verified against for unknown names, so both cost the same
};

}  // namespace kwillo::sync
