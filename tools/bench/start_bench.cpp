// Start of the real program to its first painted card, and its resident
// memory after start and after 20 searches, at 10,000 and 100,000 notes;
// beside a Qt program that shows one empty window, in the same run.
//
// How: kwillo_probe is kwillo (app/main.cpp on kwillo_gui) plus a probe that
// writes CLOCK_MONOTONIC to a pipe when the note list has painted its first
// card (see start_probe.cpp); empty_window writes it at its first paint. The
// time is from just before fork to that stamp. Both run on a real X server
// (Xvfb) when there is one, offscreen otherwise; each figure on every core
// and again on two (sched_setaffinity, as taskset -c 0,1).
//
// usage: bench_start [RUNS] (kwillo_probe and empty_window beside it)
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "tools/bench/notes_db.h"

namespace {

long long monotonic_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1'000'000'000LL + ts.tv_nsec;
}

struct Child {
  pid_t pid = -1;
  int out = -1;
  long long started = 0;
};

Child spawn(const QString& program, const std::map<std::string, std::string>& env, bool two_cores) {
  int fds[2];
  if (pipe(fds) != 0) std::exit(2);
  Child c;
  c.started = monotonic_ns();
  c.pid = fork();
  if (c.pid == 0) {
    close(fds[0]);
    if (two_cores) {
      cpu_set_t set;
      CPU_ZERO(&set);
      CPU_SET(0, &set);
      CPU_SET(1, &set);
      sched_setaffinity(0, sizeof set, &set);
    }
    for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
    setenv("KWILLO_PROBE_FD", std::to_string(fds[1]).c_str(), 1);
    unsetenv("APPDATA");
    const int devnull = open("/dev/null", O_WRONLY);
    dup2(devnull, 2);
    const QByteArray path = program.toLocal8Bit();
    execl(path.constData(), path.constData(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  c.out = fds[0];
  return c;
}

// The next line the child writes; empty on time-out or end.
std::string read_line(const Child& c, int timeout_ms) {
  std::string line;
  const long long deadline = monotonic_ns() + timeout_ms * 1'000'000LL;
  for (;;) {
    const int left = int((deadline - monotonic_ns()) / 1'000'000);
    if (left <= 0) return {};
    pollfd p{c.out, POLLIN, 0};
    if (poll(&p, 1, left) <= 0) return {};
    char ch;
    if (read(c.out, &ch, 1) != 1) return {};
    if (ch == '\n') return line;
    line += ch;
  }
}

void stop(Child& c) {
  kill(c.pid, SIGKILL);
  waitpid(c.pid, nullptr, 0);
  close(c.out);
}

// ms from fork to the first painted card.
double start_ms(const QString& program, const std::map<std::string, std::string>& env, bool two_cores) {
  Child c = spawn(program, env, two_cores);
  const std::string line = read_line(c, 60'000);
  stop(c);
  if (line.rfind("first_card ", 0) != 0) return -1;
  return (std::stoll(line.substr(11)) - c.started) / 1e6;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? -1 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QDir here(QCoreApplication::applicationDirPath());
  const QString probe = here.filePath(QStringLiteral("kwillo_probe"));
  const QString floor_program = here.filePath(QStringLiteral("empty_window"));
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;

  std::map<std::string, std::string> env = {{"LANG", "C.UTF-8"}};
  pid_t xvfb = -1;
  const char* display = ":77";
  if (QFile::exists(QStringLiteral("/usr/bin/Xvfb"))) {
    xvfb = fork();
    if (xvfb == 0) {
      const int devnull = open("/dev/null", O_WRONLY);
      dup2(devnull, 1);
      dup2(devnull, 2);
      execl("/usr/bin/Xvfb", "Xvfb", display, "-screen", "0", "1280x800x24", "-nolisten", "tcp", "-noreset",
            static_cast<char*>(nullptr));
      _exit(127);
    }
    for (int i = 0; i < 100 && !QFile::exists(QStringLiteral("/tmp/.X11-unix/X77")); ++i) QThread::msleep(50);
    env["QT_QPA_PLATFORM"] = "xcb";
    env["DISPLAY"] = display;
  } else {
    env["QT_QPA_PLATFORM"] = "offscreen";
  }
  std::printf("start and memory of kwillo (%s), %d runs, medians\n", env["QT_QPA_PLATFORM"].c_str(), runs);

  QTemporaryDir root(QStringLiteral("/dev/shm/kwillo-start-XXXXXX"));
  QTemporaryDir fallback;
  const QString base = root.isValid() ? root.path() : fallback.path();
  for (const int notes : {10'000, 100'000}) {
    const QString dir = QDir(base).filePath(QString::number(notes));
    QDir().mkpath(dir);
    // The data folder is the executable's: each size gets its own copy.
    const QString program = QDir(dir).filePath(QStringLiteral("kwillo"));
    QFile::copy(probe, program);
    QFile(program).setPermissions(QFile(probe).permissions());
    kwillo::bench::write_notes_db(QDir(dir).filePath(QStringLiteral("notes.db")), notes);
    // The first start adds what the store keeps beside the notes (indexes).
    start_ms(program, env, false);

    for (const bool two : {false, true}) {
      std::vector<double> kwillo_ms, floor_ms;
      for (int i = 0; i < runs; ++i) {
        floor_ms.push_back(start_ms(floor_program, env, two));
        kwillo_ms.push_back(start_ms(program, env, two));
      }
      const double k = median(kwillo_ms), f = median(floor_ms);
      std::printf("%7d notes, %-9s start to first card %7.1f ms, one empty window %6.1f ms, ratio %.2f\n",
                  notes, two ? "2 cores:" : "all cores:", k, f, f > 0 ? k / f : 0);
      std::fflush(stdout);

      auto mem_env = env;
      mem_env["KWILLO_PROBE_SEARCHES"] = "20";
      Child c = spawn(program, mem_env, two);
      std::string line;
      while (!(line = read_line(c, 300'000)).empty() && line != "done")
        if (line.rfind("first_card", 0) != 0)
          std::printf("%7d notes, %-9s %s\n", notes, two ? "2 cores:" : "all cores:", line.c_str());
      stop(c);
      std::fflush(stdout);
    }
  }
  if (xvfb > 0) {
    kill(xvfb, SIGTERM);
    waitpid(xvfb, nullptr, 0);
  }
  return 0;
}
