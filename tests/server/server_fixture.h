#pragma once

#include "tests/support/test_certificate.h"

// What the sync service tests need, started by the tests themselves: the
// service on a free loopback port (HTTPS with a certificate made here, or
// HTTP), and for PostgreSQL a throw-away cluster on a temporary folder and
// Unix socket, run as an unprivileged user when the tests run as root.

#include <QTemporaryDir>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "server/service.h"

namespace kwillo::sync::test {

// "sqlite" or "postgres", for parameterised tests.
std::string engine_name(Engine e);

// The shared cluster of this test process, started on first use; no value
// (with the reason in *why) when PostgreSQL is not installed.
class PgCluster {
 public:
  static PgCluster* get(std::string* why);
  // A fresh, empty database; gives its libpq connection string.
  std::string new_database();
  ~PgCluster();

 private:
  PgCluster() = default;
  bool start(std::string* why);
  std::string dir_;
  std::string bin_;
  std::string socket_dir_;
  std::atomic<int> next_{0};
  int server_pid_ = -1;
};

// A configuration on a fresh database of the engine (SQLite in dir); sets
// GTEST_SKIP-worthy *why and gives false when the engine is unavailable.
bool storage_config(Engine e, const QTemporaryDir& dir, Config& config, std::string* why);

// A self-signed certificate for 127.0.0.1 and localhost, in dir.
using kwillo::test::TestCertificate;
TestCertificate make_certificate(const QTemporaryDir& dir);

// Hash limits that keep the tests quick where hashing is not under test.
HashLimits quick_hash_limits();

// The service serving on its own thread until destroyed.
class RunningService {
 public:
  explicit RunningService(Config config);
  ~RunningService();
  Service& service() { return *service_; }
  int port() const { return port_; }
  std::string base_url() const;

 private:
  std::unique_ptr<Service> service_;
  std::thread thread_;
  int port_ = 0;
  bool tls_ = false;
};

// A settable clock for Config::clock.
struct TestClock {
  std::atomic<std::int64_t> ms{1766275200000};  // 2025-12-21 00:00 UTC
  std::function<std::int64_t()> fn() {
    return [this] { return ms.load(); };
  }
};

}  // namespace kwillo::sync::test
