// Linked into kwillo_probe, which is the program (app/main.cpp, kwillo_gui)
// plus this file; the shipped kwillo has no probe. Driven by start_bench
// through the environment:
//   KWILLO_PROBE_FD        write "first_card <CLOCK_MONOTONIC ns>" there when
//                          the list has painted its first card
//   KWILLO_PROBE_SEARCHES  then run that many searches through the search box
//                          and write resident memory before and after
#include <malloc.h>
#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tools/bench/bench_notes.h"
#include "ui/app.h"
#include "ui/app_access.h"
#include "ui/note_list_view.h"

namespace kwillo {
namespace {

int probe_fd = -1;

void say(const std::string& line) {
  const std::string text = line + "\n";
  if (write(probe_fd, text.data(), text.size()) < 0) std::_Exit(3);
}

long long monotonic_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1'000'000'000LL + ts.tv_nsec;
}

long rss_kb() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLong();
  return -1;
}

App* main_window() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* app = qobject_cast<App*>(w)) return app;
  return nullptr;
}

// Runs the event loop until the list is complete and has settled.
void settle(App& app) {
  QElapsedTimer t;
  t.start();
  while (!AppAccess(app).list_complete() && t.elapsed() < 60'000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  QElapsedTimer idle;
  idle.start();
  while (idle.elapsed() < 300) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

void report_memory(const char* label) {
  const struct mallinfo2 mi = mallinfo2();
  say(std::string(label) + " rss_kb " + std::to_string(rss_kb()) + " heap_in_use_kb " +
      std::to_string((mi.uordblks + mi.hblkhd) / 1024) + " heap_free_kb " +
      std::to_string(mi.fordblks / 1024));
}

void run_searches(int count) {
  App* app = main_window();
  if (!app) std::_Exit(4);
  auto* box = widget<QLineEdit>(app, QStringLiteral("search_entry"));
  settle(*app);
  report_memory("after_start");
  const QStringList queries = {bench::kBenchQuery,     QStringLiteral("会议"),
                               QStringLiteral("meeting"),      QString(),
                               QStringLiteral("roadmap 季度"), QStringLiteral("第 1")};
  for (int i = 0; i < count; ++i) {
    box->setText(queries[i % queries.size()]);
    settle(*app);
  }
  box->clear();
  settle(*app);
  report_memory("after_searches");
  // What of the growth the allocator holds as free memory rather than in use.
  malloc_trim(0);
  report_memory("after_trim");
  say("done");
  QCoreApplication::exit(0);
}

struct Probe {
  Probe() {
    const char* fd = std::getenv("KWILLO_PROBE_FD");
    if (!fd) return;
    probe_fd = std::atoi(fd);
    NoteListView::set_card_paint_hook([] {
      static bool seen = false;
      if (seen) return;
      seen = true;
      say("first_card " + std::to_string(monotonic_ns()));
      if (const char* searches = std::getenv("KWILLO_PROBE_SEARCHES"))
        QTimer::singleShot(0, [n = std::atoi(searches)] { run_searches(n); });
    });
  }
};

const Probe probe;

}  // namespace
}  // namespace kwillo
