/*
 * Builds the service's settings in layers: a Config starts with its defaults, load_config_file
 * lays the JSON members over it, and validate judges the finished combination. The small readers
 * share one contract: a missing member keeps the old value, and one of the wrong type throws a
 * ConfigError naming the key, to which load_config_file adds the path. Loading does not call
 * validate, which leaves room for a caller to change settings in between. storage() derives what
 * the database layer needs from the settings as they stand at the call.
 */
#include "server/config.h"

#include <QByteArray>
#include <QTimeZone>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

namespace kwillo::sync {
namespace {

using Json = nlohmann::json;

template <typename T>
void read_int(const Json& j, const char* key, T& out, long long min, long long max) {
  const auto it = j.find(key);
  if (it == j.end()) return;
  // The test goes by how the number is written: 5 passes, while 5.0 is parsed as a floating-point
  // number and refused.
  if (!it->is_number_integer()) throw ConfigError(std::string(key) + ": a whole number is expected");
  // An unsigned value too large for long long turns negative here and then fails the lower bound,
  // since every min passed in this file is 0 or more.
  const long long v = it->get<long long>();
  if (v < min || v > max)
    throw ConfigError(std::string(key) + ": must be between " + std::to_string(min) + " and " +
                      std::to_string(max));
  // The cast relies on the caller's range fitting T; no second check follows.
  out = T(v);
}

void read_string(const Json& j, const char* key, std::string& out) {
  const auto it = j.find(key);
  if (it == j.end()) return;
  if (!it->is_string()) throw ConfigError(std::string(key) + ": a string is expected");
  out = it->get<std::string>();
}

void read_bool(const Json& j, const char* key, bool& out) {
  const auto it = j.find(key);
  if (it == j.end()) return;
  if (!it->is_boolean()) throw ConfigError(std::string(key) + ": true or false is expected");
  out = it->get<bool>();
}

// Every key that load_config_file reads must be listed here too, or a file using it is refused as
// unknown before the member is read.
const std::vector<std::string> KNOWN_KEYS = {"data_dir",
                                             "listen",
                                             "port",
                                             "tls_cert",
                                             "tls_key",
                                             "database",
                                             "sqlite_file",
                                             "postgres",
                                             "busy_timeout_ms",
                                             "registration",
                                             "turnstile_secret",
                                             "turnstile_verify_url",
                                             "daily_limit",
                                             "time_zone",
                                             "session_days",
                                             "max_body_bytes",
                                             "max_notes",
                                             "max_header_bytes",
                                             "read_timeout_s",
                                             "write_timeout_s",
                                             "keep_alive_max",
                                             "keep_alive_timeout_s",
                                             "threads",
                                             "concurrent_hashes",
                                             "argon2_opslimit",
                                             "argon2_memlimit",
                                             "login_failures_per_name",
                                             "login_failures_per_address",
                                             "login_window_s",
                                             "captchas_per_address",
                                             "trust_forwarded_for"};

}  // namespace

// The names must stay the same as those load_config_file compares against: it feeds the current
// value through here and parses it back, so a name it does not accept would make every file
// without that member fail.
const char* registration_name(Registration r) {
  switch (r) {
    case Registration::turnstile:
      return "turnstile";
    case Registration::captcha:
      return "captcha";
    case Registration::open:
      return "open";
    case Registration::closed:
      return "closed";
  }
  return "";
}

StorageConfig Config::storage() const {
  StorageConfig s;
  s.engine = engine;
  s.busy_timeout_ms = busy_timeout_ms;
  s.max_notes = max_notes;
  s.postgres_conninfo = postgres;
  const std::filesystem::path file(sqlite_file);
  // A relative file lands in data_dir: "data" and "kwillo-sync.db" give "data/kwillo-sync.db" on
  // POSIX. Joining at the call, not at load time, lets a later change of data_dir take effect.
  s.sqlite_path = file.is_absolute() ? file.string() : (std::filesystem::path(data_dir) / file).string();
  return s;
}

// The settings passed in serve as defaults and are taken by value, so a throw halfway leaves the
// caller's Config untouched.
Config load_config_file(const std::string& path, Config c) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw ConfigError("cannot read " + path);
  std::stringstream text;
  text << in.rdbuf();
  // With exceptions turned off, malformed text yields a discarded value, which the next line
  // reports as a ConfigError like other bad input.
  const Json j = Json::parse(text.str(), nullptr, false);
  if (j.is_discarded() || !j.is_object()) throw ConfigError(path + ": not a JSON object");
  for (const auto& [key, value] : j.items()) {
    bool known = false;
    for (const auto& k : KNOWN_KEYS) known = known || k == key;
    // Without this, a misspelt key would be ignored and its setting would silently keep the
    // default.
    if (!known) throw ConfigError(path + ": unknown member \"" + key + "\"");
  }
  try {
    read_string(j, "data_dir", c.data_dir);
    read_string(j, "listen", c.listen);
    read_int(j, "port", c.port, 0, 65535);
    read_string(j, "tls_cert", c.tls_cert);
    read_string(j, "tls_key", c.tls_key);
    // Seeding the text with the current engine lets a missing member pass through the comparison
    // unchanged; registration below works the same way.
    std::string engine = c.engine == Engine::sqlite ? "sqlite" : "postgres";
    read_string(j, "database", engine);
    if (engine == "sqlite") {
      c.engine = Engine::sqlite;
    } else if (engine == "postgres") {
      c.engine = Engine::postgres;
    } else {
      throw ConfigError("database: \"sqlite\" or \"postgres\" is expected");
    }
    read_string(j, "sqlite_file", c.sqlite_file);
    read_string(j, "postgres", c.postgres);
    read_int(j, "busy_timeout_ms", c.busy_timeout_ms, 0, 600000);
    std::string reg = registration_name(c.registration);
    read_string(j, "registration", reg);
    if (reg == "turnstile") {
      c.registration = Registration::turnstile;
    } else if (reg == "captcha") {
      c.registration = Registration::captcha;
    } else if (reg == "open") {
      c.registration = Registration::open;
    } else if (reg == "closed") {
      c.registration = Registration::closed;
    } else {
      throw ConfigError("registration: \"turnstile\", \"captcha\", \"open\" or \"closed\" is expected");
    }
    read_string(j, "turnstile_secret", c.turnstile_secret);
    read_string(j, "turnstile_verify_url", c.turnstile_verify_url);
    read_int(j, "daily_limit", c.daily_limit, 1, 1000000);
    read_string(j, "time_zone", c.time_zone);
    read_int(j, "session_days", c.session_days, 1, 3650);
    read_int(j, "max_body_bytes", c.max_body_bytes, 1024, 1LL << 30);
    read_int(j, "max_notes", c.max_notes, 1, 10000000);
    read_int(j, "max_header_bytes", c.max_header_bytes, 1024, 1 << 20);
    read_int(j, "read_timeout_s", c.read_timeout_s, 1, 3600);
    read_int(j, "write_timeout_s", c.write_timeout_s, 1, 3600);
    read_int(j, "keep_alive_max", c.keep_alive_max, 1, 100000);
    read_int(j, "keep_alive_timeout_s", c.keep_alive_timeout_s, 1, 3600);
    read_int(j, "threads", c.threads, 1, 1024);
    read_int(j, "concurrent_hashes", c.concurrent_hashes, 1, 1024);
    // The LL suffix matters in this bound and the next: 1 << 32 would overflow a 32-bit int.
    read_int(j, "argon2_opslimit", c.hash_limits.opslimit, 1, 1LL << 32);
    read_int(j, "argon2_memlimit", c.hash_limits.memlimit, 8192, 1LL << 40);
    read_int(j, "login_failures_per_name", c.login_failures_per_name, 1, 1000000);
    read_int(j, "login_failures_per_address", c.login_failures_per_address, 1, 1000000);
    read_int(j, "login_window_s", c.login_window_s, 1, 86400);
    read_int(j, "captchas_per_address", c.captchas_per_address, 1, 1000000);
    read_bool(j, "trust_forwarded_for", c.trust_forwarded_for);
  } catch (const ConfigError& e) {
    throw ConfigError(path + ": " + e.what());
  }
  return c;
}

void validate(const Config& c) {
  if (c.tls_cert.empty() != c.tls_key.empty()) throw ConfigError("tls_cert and tls_key go together");
  // tls() is true when either file is named, but the check above has already refused a lone one,
  // so here it means both. The host is compared as text, so other spellings of a loopback address
  // are refused for plain HTTP.
  if (!c.tls() && c.listen != "127.0.0.1" && c.listen != "::1" && c.listen != "localhost")
    throw ConfigError(
        "plain HTTP listens on 127.0.0.1 only (behind a reverse proxy); set tls_cert and "
        "tls_key to serve HTTPS on " +
        c.listen);
  if (c.engine == Engine::postgres && c.postgres.empty())
    throw ConfigError("database \"postgres\" needs a \"postgres\" connection string");
  if (c.registration == Registration::turnstile && c.turnstile_secret.empty())
    throw ConfigError("registration \"turnstile\" needs \"turnstile_secret\"");
  if (!QTimeZone(QByteArray::fromStdString(c.time_zone)).isValid())
    throw ConfigError("time_zone: unknown zone \"" + c.time_zone + "\"");
}

}  // namespace kwillo::sync
