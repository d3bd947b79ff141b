// The note list with 10,000 notes, offscreen: the first batch after a
// refresh and after a key release in the search box, the whole list, and the
// longest single batch and event-loop pass. Each beside the store read it
// contains (get_all), measured in the same run.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>

#include "app/credential_store.h"
#include "app/paths.h"
#include "store/codec.h"
#include "ui/app.h"
#include "ui/app_access.h"

namespace kwillo {
namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

constexpr int kNotes = 10'000;

struct World {
  std::unique_ptr<QTemporaryDir> dir;
  std::unique_ptr<App> app;
  double longest_batch_ms = 0;  // of the batches run since the last reset
  double batch_ms_total = 0;
  int batches = 0;
};

World& world() {
  static World w;
  return w;
}

void setup() {
  World& w = world();
  // tmpfs when there is one: the inserts below commit one by one.
  w.dir = std::make_unique<QTemporaryDir>(QStringLiteral("/dev/shm/kwillo-bench-XXXXXX"));
  if (!w.dir->isValid()) w.dir = std::make_unique<QTemporaryDir>();
  set_data_dir(w.dir->path());
  set_credential_store(std::make_shared<MemoryCredentialStore>());
  w.app = std::make_unique<App>();
  w.app->resize(920, 680);
  w.app->show();
  const QStringList tags = {QStringLiteral("工作"), QStringLiteral("想法"), QStringLiteral("待办"),
                            QStringLiteral("随手")};
  const qint64 now = QDateTime::currentMSecsSinceEpoch();
  for (int i = 0; i < kNotes; ++i) {
    const QString body =
        QStringLiteral("第 %1 条：今天的会议记录 meeting notes，待办事项 follow up %2\n第二行内容")
            .arg(i)
            .arg(i % 7 == 0 ? QStringLiteral("urgent") : QStringLiteral("later"));
    const qint64 id =
        w.app->repo().insert(body, tags[i % 4], i % 50 == 0 ? std::optional(sha256(body)) : std::nullopt,
                             now - qint64(i) * 600'000);
    if (i % 100 == 0) w.app->repo().toggle_pin(id);
  }
  // Every batch timed with the events it leaves behind (layout, paint).
  AppAccess(*w.app).set_schedule_batch([](std::function<void()> batch) {
    QTimer::singleShot(1, world().app.get(), [batch = std::move(batch)] {
      const auto start = Clock::now();
      batch();
      QCoreApplication::sendPostedEvents();
      const double took = ms_since(start);
      world().longest_batch_ms = std::max(world().longest_batch_ms, took);
      world().batch_ms_total += took;
      ++world().batches;
    });
  });
}

size_t shown() { return AppAccess(*world().app).cards().size(); }

// Runs the event loop until the list holds `cards` cards; the longest single
// pass of the loop in ms.
double drain(size_t cards) {
  double longest = 0;
  for (;;) {
    const auto start = Clock::now();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    longest = std::max(longest, ms_since(start));
    if (shown() >= cards) return longest;
  }
}

void settle() {
  // Let earlier lists finish being deleted so that each run starts alike.
  for (int i = 0; i < 200; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void BM_baseline_get_all(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(world().app->repo().get_all());
}

void BM_baseline_get_all_search(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(world().app->repo().get_all(QStringLiteral("urgent")));
}

// refresh() until its first 30 cards are built, laid out and painted.
void BM_refresh_first_batch(benchmark::State& state) {
  App& app = *world().app;
  AppAccess(app).set_search_text(QString());
  for (auto _ : state) {
    settle();
    const auto start = Clock::now();
    app.refresh();
    QCoreApplication::sendPostedEvents();
    state.SetIterationTime(ms_since(start) / 1000.0);
    if (shown() != 30) state.SkipWithError("first batch is not 30 cards");
  }
}

// refresh() until all 10,000 cards are there, with the real 1 ms timers.
void BM_refresh_whole_list(benchmark::State& state) {
  App& app = *world().app;
  AppAccess(app).set_search_text(QString());
  double longest_batch = 0, longest_pass = 0;
  for (auto _ : state) {
    settle();
    world().longest_batch_ms = 0;
    world().batch_ms_total = 0;
    world().batches = 0;
    const auto start = Clock::now();
    app.refresh();
    longest_pass = std::max(longest_pass, drain(kNotes));
    state.SetIterationTime(ms_since(start) / 1000.0);
    longest_batch = std::max(longest_batch, world().longest_batch_ms);
  }
  state.counters["longest_batch_ms"] = longest_batch;
  state.counters["mean_batch_ms"] = world().batch_ms_total / std::max(1, world().batches);
  state.counters["longest_loop_pass_ms"] = longest_pass;
}

// A key release in the search box over a full list of 10,000 cards, until
// the first batch of the new list is shown; then the old list is deleted in
// the background and the new one finished: the longest loop pass meanwhile.
void BM_search_key_release(benchmark::State& state) {
  App& app = *world().app;
  QLineEdit* search_entry = widget<QLineEdit>(&app, QStringLiteral("search_entry"));
  double longest_pass = 0;
  for (auto _ : state) {
    search_entry->clear();
    AppAccess(app).set_search_text(QString());
    app.refresh();
    drain(kNotes);
    settle();
    search_entry->setText(QStringLiteral("urgent"));
    const auto start = Clock::now();
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_T, Qt::NoModifier, QStringLiteral("t"));
    QCoreApplication::sendEvent(search_entry, &release);
    QCoreApplication::sendPostedEvents();
    state.SetIterationTime(ms_since(start) / 1000.0);
    if (shown() != 30) state.SkipWithError("first batch is not 30 cards");
    longest_pass = std::max(longest_pass, drain(app.repo().get_all(QStringLiteral("urgent")).size()));
    settle();
  }
  state.counters["longest_loop_pass_ms"] = longest_pass;
}

}  // namespace
}  // namespace kwillo

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  kwillo::setup();
  using benchmark::kMillisecond;
  benchmark::RegisterBenchmark("baseline/get_all_10000", kwillo::BM_baseline_get_all)->Unit(kMillisecond);
  benchmark::RegisterBenchmark("baseline/get_all_search", kwillo::BM_baseline_get_all_search)
      ->Unit(kMillisecond);
  benchmark::RegisterBenchmark("list/refresh_first_batch", kwillo::BM_refresh_first_batch)
      ->UseManualTime()
      ->Iterations(20)
      ->Unit(kMillisecond);
  benchmark::RegisterBenchmark("list/refresh_whole_list", kwillo::BM_refresh_whole_list)
      ->UseManualTime()
      ->Iterations(3)
      ->Unit(kMillisecond);
  benchmark::RegisterBenchmark("list/search_key_release_first_batch", kwillo::BM_search_key_release)
      ->UseManualTime()
      ->Iterations(3)
      ->Unit(kMillisecond);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  kwillo::world().app.reset();
  return 0;
}
