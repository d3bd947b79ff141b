/*
 * Gives the tests a running sync service and a database for it. storage_config fills a Config for
 * one engine; for PostgreSQL it asks PgCluster::get for the one cluster this process shares and
 * creates a new database in it. The finished Config goes to RunningService, which binds a loopback
 * port, serves on its own thread and stops in its destructor. The cluster outlives the single
 * tests: its pointer and the text of a failed start are kept under one mutex, and it is deleted at
 * process exit.
 */
#include "tests/server/server_fixture.h"

#include <fcntl.h>
#include <grp.h>
#include <libpq-fe.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <pwd.h>
#include <sodium.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "server/db.h"

namespace kwillo::sync::test {

std::string engine_name(Engine e) { return e == Engine::sqlite ? "sqlite" : "postgres"; }

namespace {

// Runs a program, as user (uid/gid) when given, and waits for it; output goes
// to log_file. Gives the exit status.
int run(const std::vector<std::string>& argv, const passwd* user, const std::string& log_file) {
  // Everything the child needs is made before fork: it only calls what is
  // safe there.
  std::vector<char*> args;
  // The pointers refer to the strings in argv, which stay in place until execv has copied them.
  // execv doesn't write to them, so casting away const is harmless.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const uid_t uid = user ? user->pw_uid : 0;
  const gid_t gid = user ? user->pw_gid : 0;
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    if (!log_file.empty()) {
      // Opened before the ids change, so the open itself doesn't depend on what the other user may
      // write; the descriptor stays usable afterwards.
      const int fd = open(log_file.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      if (fd >= 0) {
        dup2(fd, 1);
        dup2(fd, 2);
      }
    }
    if (user) {
      // The order matters: once setuid has given up root, the groups could no longer be changed. A
      // failure ends the child, so the program never runs as root by accident.
      if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0) _exit(126);
    }
    execv(args[0], args.data());
    // Reached only when execv failed. _exit skips the exit handlers and buffered output the child
    // inherited from the test process.
    _exit(127);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  // A program killed by a signal gives -1, so callers need to test only for zero.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A null result means either that no switch is needed or that root has no such user; start tells
// the two apart with geteuid. The entry belongs to the C library and a later lookup may overwrite
// it.
const passwd* unprivileged_user() {
  if (geteuid() != 0) return nullptr;
  return getpwnam("nobody");
}

// A non-empty KWILLO_PG_BIN wins without a check. Otherwise the greatest path that holds initdb is
// taken, compared as text, so 16 comes before 15. An empty result means nothing was found.
std::string find_pg_bin() {
  if (const char* env = std::getenv("KWILLO_PG_BIN"); env && *env) return env;
  std::error_code ec;
  std::string best;
  for (const auto& entry : std::filesystem::directory_iterator("/usr/lib/postgresql", ec)) {
    const auto bin = entry.path() / "bin";
    if (std::filesystem::exists(bin / "initdb") && bin.string() > best) best = bin.string();
  }
  return best;
}

std::mutex cluster_mutex;
PgCluster* cluster = nullptr;
std::string cluster_failure;

}  // namespace

// The lock is held during the whole start, so threads asking at the same time wait for one cluster
// instead of starting two. A failure is remembered and handed to later callers without another
// attempt.
PgCluster* PgCluster::get(std::string* why) {
  std::lock_guard lock(cluster_mutex);
  if (!cluster && cluster_failure.empty()) {
    auto* c = new PgCluster();
    std::string reason;
    if (c->start(&reason)) {
      cluster = c;
      // Stopped when the test process ends.
      std::atexit([] { delete cluster; });
    } else {
      // An empty text would mean "not tried yet" to the next call, hence the fallback wording.
      cluster_failure = reason.empty() ? "PostgreSQL did not start" : reason;
      delete c;
    }
  }
  if (!cluster && why) *why = cluster_failure;
  return cluster;
}

bool PgCluster::start(std::string* why) {
  bin_ = find_pg_bin();
  if (bin_.empty()) {
    *why = "PostgreSQL (initdb) is not installed; scripts/install-deps.sh installs it";
    return false;
  }
  // mkdtemp writes the final name into this array, so it can't be a string literal.
  char templ[] = "/tmp/kwillo-pg-XXXXXX";
  if (!mkdtemp(templ)) {
    *why = "cannot make a temporary folder";
    return false;
  }
  dir_ = templ;
  socket_dir_ = dir_;
  const passwd* user = unprivileged_user();
  if (geteuid() == 0 && !user) {
    *why = "running as root and there is no user \"nobody\" to run PostgreSQL as";
    return false;
  }
  // mkdtemp makes a folder that only its owner may enter, so without this initdb and postgres
  // couldn't use it after switching user.
  if (user && chown(dir_.c_str(), user->pw_uid, user->pw_gid) != 0) {
    *why = "cannot hand the temporary folder to nobody";
    return false;
  }
  const std::string data = dir_ + "/data";
  const std::string log = dir_ + "/log";
  // initdb refuses to run as root, hence the user. With trust authentication the connection
  // strings need no password, and --no-sync saves flushing data that is thrown away anyway.
  if (run({bin_ + "/initdb", "-D", data, "-U", "kwillo", "-A", "trust", "-E", "UTF8", "--locale=C",
           "--no-sync"},
          user, log) != 0) {
    *why = "initdb failed (see " + log + ")";
    return false;
  }
  // The server runs as a child of this process and dies with it, so a test
  // that crashes leaves no cluster behind.
  const std::vector<std::string> argv = {bin_ + "/postgres",
                                         "-D",
                                         data,
                                         "-k",
                                         socket_dir_,
                                         "-c",
                                         "listen_addresses=",
                                         "-F",
                                         "-c",
                                         "max_connections=200",
                                         "-c",
                                         "shared_buffers=32MB"};
  // Prepared before fork as in run, which can't be used here because it waits for the program to
  // end. The empty listen_addresses leaves just the Unix socket, so test processes running side by
  // side don't compete for a TCP port.
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const std::string server_log = dir_ + "/server.log";
  const uid_t uid = user ? user->pw_uid : 0;
  const gid_t gid = user ? user->pw_gid : 0;
  const pid_t parent = getpid();
  server_pid_ = fork();
  if (server_pid_ < 0) {
    *why = "cannot start postgres";
    return false;
  }
  if (server_pid_ == 0) {
    const int fd = open(server_log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd >= 0) {
      dup2(fd, 1);
      dup2(fd, 2);
    }
    if (user && (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0)) _exit(126);
    prctl(PR_SET_PDEATHSIG, SIGQUIT);  // after setuid, which clears it
    // Covers a parent that died between fork and prctl: the death signal would then never arrive,
    // but the parent's pid has already changed.
    if (getppid() != parent) _exit(1);
    execv(args[0], args.data());
    _exit(127);
  }
  const std::string ping = "host=" + socket_dir_ + " user=kwillo dbname=postgres connect_timeout=2";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (PQping(ping.c_str()) != PQPING_OK) {
    int status = 0;
    // A server that exits early, for instance with 127 from a failed execv, ends the wait at once
    // instead of after 60 seconds.
    if (waitpid(server_pid_, &status, WNOHANG) == server_pid_ ||
        std::chrono::steady_clock::now() > deadline) {
      *why = "postgres did not start (see " + server_log + ")";
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// Waits for the server to end before removing the folder, so nothing is still writing there.
// server_pid_ stays -1 and dir_ empty until start gets that far, and those steps are then skipped.
PgCluster::~PgCluster() {
  if (server_pid_ > 0) {
    kill(server_pid_, SIGQUIT);  // immediate shutdown: the data is thrown away
    int status = 0;
    while (waitpid(server_pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  if (!dir_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
}

// The atomic counter keeps names apart between threads: process 4321 makes kwillo_test_4321_0,
// then kwillo_test_4321_1. The databases aren't dropped one by one; they go with the cluster's
// folder.
std::string PgCluster::new_database() {
  const std::string name = "kwillo_test_" + std::to_string(::getpid()) + "_" + std::to_string(next_++);
  const std::string admin = "host=" + socket_dir_ + " user=kwillo dbname=postgres";
  auto conn = open_postgres(admin);
  conn->exec_script("CREATE DATABASE " + name);  // a name made here, not outside input
  return "host=" + socket_dir_ + " user=kwillo dbname=" + name;
}

bool storage_config(Engine e, const QTemporaryDir& dir, Config& config, std::string* why) {
  config.engine = e;
  config.data_dir = dir.path().toStdString();
  if (e == Engine::postgres) {
    PgCluster* c = PgCluster::get(why);
    if (!c) return false;
    config.postgres = c->new_database();
  }
  return true;
}

HashLimits quick_hash_limits() { return {crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN}; }

kwillo::test::TestCertificate make_certificate(const QTemporaryDir& dir) {
  return kwillo::test::write_test_certificate(dir.path());
}

// tls_ is read in the initialiser because config is moved away below. Port 0 lets the system
// choose a free port, which bind returns, so the address is known before the thread starts.
RunningService::RunningService(Config config) : tls_(config.tls()) {
  config.port = 0;
  config.listen = "127.0.0.1";
  service_ = std::make_unique<Service>(std::move(config));
  port_ = service_->bind();
  if (port_ <= 0) throw std::runtime_error("cannot bind the service");
  thread_ = std::thread([this] { service_->run(); });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!service_->running() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

RunningService::~RunningService() {
  // stop has to come before join, since the thread ends only when run returns; service_ must live
  // until then.
  service_->stop();
  if (thread_.joinable()) thread_.join();
}

std::string RunningService::base_url() const {
  return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

}  // namespace kwillo::sync::test
