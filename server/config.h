#pragma once

// kwillo-sync's configuration: one JSON file (--config FILE), every member
// optional; --data-dir DIR alone gives a working service on 127.0.0.1 with
// SQLite in DIR.

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "server/accounts.h"
#include "server/storage.h"

namespace kwillo::sync {

class ConfigError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class Registration { turnstile, captcha, open, closed };

struct Config {
  std::string data_dir = ".";
  std::string listen = "127.0.0.1";
  int port = 8787;       // 0: any free port (printed at start)
  std::string tls_cert;  // both set: HTTPS
  std::string tls_key;

  Engine engine = Engine::sqlite;
  std::string sqlite_file = "kwillo-sync.db";  // relative to data_dir
  std::string postgres;                        // libpq connection string
  int busy_timeout_ms = 10000;

  Registration registration = Registration::captcha;
  std::string turnstile_secret;
  std::string turnstile_verify_url = "https://challenges.cloudflare.com/turnstile/v0/siteverify";

  int daily_limit = 20;
  std::string time_zone = "UTC";
  int session_days = 180;

  std::size_t max_body_bytes = 32u << 20;
  std::size_t max_notes = 100000;  // per upload and per account
  std::size_t max_header_bytes = 16 << 10;
  int read_timeout_s = 15;
  int write_timeout_s = 15;
  int keep_alive_max = 100;
  int keep_alive_timeout_s = 5;
  int threads = 16;

  int concurrent_hashes = 2;
  HashLimits hash_limits = interactive_limits();

  int login_failures_per_name = 10;
  int login_failures_per_address = 50;
  int login_window_s = 900;
  int captchas_per_address = 60;  // per login window
  bool trust_forwarded_for = false;

  // Tests: the clock in milliseconds (the system clock when empty) and the
  // captcha puzzle (make_captcha when empty).
  std::function<std::int64_t()> clock;
  std::function<Captcha()> captcha_source;

  bool tls() const { return !tls_cert.empty() || !tls_key.empty(); }
  StorageConfig storage() const;
};

// Reads a configuration file over the defaults; throws ConfigError naming
// the member that is wrong.
Config load_config_file(const std::string& path, Config base = {});
// Checks the combination (TLS files, loopback for plain HTTP, time zone …).
void validate(const Config& config);

const char* registration_name(Registration r);

}  // namespace kwillo::sync
