// kwillo-sync: the self-hostable sync service of Kwillo.
#include <QByteArray>
#include <QString>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <pthread.h>
#include <unistd.h>
#endif

#include "cli/terminal.h"
#include "server/service.h"

namespace {

// The defaults quoted at the end are typed by hand, not taken from Config, so a changed default
// there has to be changed here as well.
constexpr const char HELP[] = R"(Usage: kwillo-sync [--config FILE] [--data-dir DIR]
       kwillo-sync [--config FILE] [--data-dir DIR] user add NAME

The sync service of Kwillo: the HTTPS JSON API that the desktop client (and
the mobile client) use to sync notes.

Options:
  --config FILE    read the configuration from FILE (JSON, see README)
  --data-dir DIR   folder of the SQLite database (default: the current
                   folder; overrides "data_dir" of the configuration)
  --help           show this text

Commands:
  user add NAME    create an account (for "registration": "closed"); the
                   password is read from the terminal without echo, or as
                   one line from standard input when that is no terminal

Without TLS files the service speaks plain HTTP on 127.0.0.1 only, for a
reverse proxy in front; with "tls_cert" and "tls_key" it speaks HTTPS.
Defaults: 127.0.0.1:8787, SQLite file kwillo-sync.db in the data folder,
captcha registration, 20 uploads a day (UTC).
)";

// Returns 2 so that a wrong command line can be told apart from a failure while running, which
// exits with 1.
int usage_error(const std::string& message) {
  std::fprintf(stderr, "kwillo-sync: %s\nTry kwillo-sync --help.\n", message.c_str());
  return 2;
}

// No value means that input ended early or the two entries differ. An empty line still counts as a
// password here, leaving its judgement to add_user.
std::optional<std::string> read_password() {
  if (kwillo::cli::stdin_is_terminal()) {
    const auto first = kwillo::cli::read_hidden_line(QStringLiteral("Password: "));
    if (!first) return std::nullopt;
    const auto second = kwillo::cli::read_hidden_line(QStringLiteral("Password again: "));
    if (!second) return std::nullopt;
    if (*first != *second) {
      std::fprintf(stderr, "kwillo-sync: the two passwords differ\n");
      return std::nullopt;
    }
    return first->toStdString();
  }
  std::string line;
  if (!std::getline(std::cin, line)) return std::nullopt;
  // getline removes only the newline, so a line ending in CR LF would otherwise leave the CR as
  // part of the password.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace kwillo::sync;
  std::optional<std::string> config_file, data_dir;
  std::vector<std::string> rest;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::fputs(HELP, stdout);
      return 0;
    }
    if (a == "--config" || a == "--data-dir") {
      // The next argument is taken whatever it looks like, so "--config --help" names a file
      // called "--help". When an option is repeated, the last value wins.
      if (i + 1 >= argc) return usage_error(a + " needs a value");
      (a == "--config" ? config_file : data_dir) = argv[++i];
    } else if (a.rfind("--", 0) == 0) {
      return usage_error("unknown option " + a);
    } else {
      rest.push_back(a);
    }
  }
  const bool add_user = rest.size() == 3 && rest[0] == "user" && rest[1] == "add";
  if (!rest.empty() && !add_user) return usage_error("unknown command");

#ifndef _WIN32
  // Signals go to one waiting thread, which stops the service cleanly.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  // Blocking must come before the Service exists, because new threads inherit the mask; a thread
  // without it could take the signal and end the process by default action. For user add the
  // signals stay unblocked, so Ctrl+C still ends the password prompt.
  if (!add_user) pthread_sigmask(SIG_BLOCK, &signals, nullptr);
#endif

  try {
    Config config;
    if (config_file) config = load_config_file(*config_file);
    // Set after the file is loaded so that the option wins, and before the folder is created and
    // the Service is built from it.
    if (data_dir) config.data_dir = *data_dir;
    std::filesystem::create_directories(config.data_dir);
    Service service(config);

    if (add_user) {
      const auto password = read_password();
      if (!password) {
        std::fprintf(stderr, "kwillo-sync: no password given\n");
        return 1;
      }
      std::string error;
      if (!service.add_user(rest[2], *password, &error)) {
        std::fprintf(stderr, "kwillo-sync: %s\n", error.c_str());
        return 1;
      }
      std::printf("kwillo-sync: account created\n");
      return 0;
    }

    // bind is separate from run so that the real port can be printed: with port 0 in the
    // configuration, only its return value tells which one was chosen.
    const int port = service.bind();
    if (port <= 0) {
      std::fprintf(stderr, "kwillo-sync: cannot listen on %s:%d\n", config.listen.c_str(), config.port);
      return 1;
    }
    std::printf("kwillo-sync: listening on %s://%s:%d (%s, registration %s)\n",
                config.tls() ? "https" : "http", config.listen.c_str(), port,
                config.engine == Engine::sqlite ? "SQLite" : "PostgreSQL",
                registration_name(config.registration));
    // Output to a pipe or file is buffered in blocks, so without the flush a program waiting for
    // this line might not see it while the service runs.
    std::fflush(stdout);
#ifndef _WIN32
    std::thread waiter([&] {
      int sig = 0;
      sigwait(&signals, &sig);
      service.stop();
    });
    const bool ok = service.run();
    // The waiter may still sit in sigwait when serving failed: wake it.
    if (waiter.joinable()) {
      // The signal is blocked in the waiter, so it stays pending until sigwait takes it, even if
      // the thread has not got that far yet. The waiter then calls stop after run has returned,
      // which stop must tolerate. The join is required because destroying a joinable std::thread
      // terminates the process.
      pthread_kill(waiter.native_handle(), SIGTERM);
      waiter.join();
    }
#else
    const bool ok = service.run();
#endif
    return ok ? 0 : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kwillo-sync: %s\n", e.what());
    return 1;
  }
}
