// The note list offscreen, in-process, at 10,000 and 100,000 notes of 700
// bytes: a key in the search box to the first batch laid out and painted,
// for a 1 % query and for clearing the box; then the rest of the list. Each
// beside baselines measured in the same run: memmem of the query over every
// body's UTF-8 (the least any search does), and a bare line edit's echo of
// one key (the least any key costs).
#include <benchmark/benchmark.h>
#include <string.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "app/credential_store.h"
#include "app/paths.h"
#include "tools/bench/notes_db.h"
#include "ui/app.h"
#include "ui/app_access.h"
#include "ui/note_list_model.h"
#include "ui/note_list_view.h"

namespace kwillo {
namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct World {
  int notes = 0;
  std::unique_ptr<QTemporaryDir> dir;
  std::unique_ptr<App> app;
  QLineEdit* box = nullptr;
  NoteListView* view = nullptr;
  std::vector<QByteArray> bodies;  // UTF-8, for the memmem baseline
};

World& world() {
  static World w;
  return w;
}

// Runs the event loop until the list is complete; the longest pass in ms.
double drain() {
  double longest = 0;
  AppAccess access(*world().app);
  while (!access.list_complete()) {
    const auto start = Clock::now();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    longest = std::max(longest, ms_since(start));
  }
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents);
  return longest;
}

void setup(int notes) {
  World& w = world();
  w.app.reset();
  w.notes = notes;
  w.dir = std::make_unique<QTemporaryDir>(QStringLiteral("/dev/shm/kwillo-bench-XXXXXX"));
  if (!w.dir->isValid()) w.dir = std::make_unique<QTemporaryDir>();
  set_data_dir(w.dir->path());
  bench::write_notes_db(w.dir->filePath(QStringLiteral("notes.db")), notes);
  w.app = std::make_unique<App>();
  w.app->resize(920, 680);
  w.app->show();
  w.box = widget<QLineEdit>(w.app.get(), QStringLiteral("search_entry"));
  w.view = AppAccess(*w.app).list_view();
  while (!AppAccess(*w.app).list_painted()) QCoreApplication::processEvents();
  drain();
  w.bodies.clear();
  for (const Note& n : w.app->repo().get_all()) w.bodies.push_back(n.content.toUtf8());
}

// A key typed into the box as the keyboard sends it: press, then release.
void type_key(QWidget* target, int key, const QString& text, Qt::KeyboardModifiers mods = Qt::NoModifier) {
  QKeyEvent press(QEvent::KeyPress, key, mods, text);
  QCoreApplication::sendEvent(target, &press);
  QKeyEvent release(QEvent::KeyRelease, key, mods, text);
  QCoreApplication::sendEvent(target, &release);
}

// Until the first batch is laid out and painted.
void finish_frame(QWidget* viewport) {
  QCoreApplication::sendPostedEvents();
  viewport->repaint();
}

// The world for the benchmark's note count (its argument).
World& world_for(const benchmark::State& state) {
  if (world().notes != state.range(0)) setup(int(state.range(0)));
  return world();
}

void BM_baseline_memmem(benchmark::State& state) {
  world_for(state);
  const QByteArray query = bench::kBenchQuery.toUtf8();
  for (auto _ : state) {
    size_t hits = 0;
    for (const QByteArray& b : world().bodies)
      hits += memmem(b.constData(), size_t(b.size()), query.constData(), size_t(query.size())) != nullptr;
    benchmark::DoNotOptimize(hits);
  }
}

void BM_baseline_line_edit_echo(benchmark::State& state) {
  QLineEdit edit;
  edit.resize(300, 28);
  edit.show();
  for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
  for (auto _ : state) {
    const auto start = Clock::now();
    type_key(&edit, Qt::Key_A, QStringLiteral("a"));
    finish_frame(&edit);
    state.SetIterationTime(ms_since(start) / 1000.0);
    if (edit.text().size() > 50) edit.clear();
  }
}

// The last key of the 1 % query over the whole list.
void BM_key_one_percent(benchmark::State& state) {
  World& w = world_for(state);
  const QString query = bench::kBenchQuery;
  double longest = 0, rest = 0;
  for (auto _ : state) {
    w.box->setText(query.left(query.size() - 1));
    drain();
    const auto start = Clock::now();
    type_key(w.box, Qt::Key_unknown, query.right(1));
    finish_frame(w.view->viewport());
    state.SetIterationTime(ms_since(start) / 1000.0);
    if (w.view->model()->rowCount() < 30) state.SkipWithError("first batch is not 30 cards");
    longest = std::max(longest, drain());
    rest = std::max(rest, ms_since(start));
  }
  state.counters["rest_of_list_ms"] = rest;
  state.counters["longest_loop_pass_ms"] = longest;
}

// Backspace over the selected 1 % query: the whole listing again.
void BM_key_clearing(benchmark::State& state) {
  World& w = world_for(state);
  double longest = 0, rest = 0;
  for (auto _ : state) {
    w.box->setText(bench::kBenchQuery);
    drain();
    w.box->selectAll();
    const auto start = Clock::now();
    type_key(w.box, Qt::Key_Backspace, QString());
    finish_frame(w.view->viewport());
    state.SetIterationTime(ms_since(start) / 1000.0);
    if (w.view->model()->rowCount() < 30 || !w.box->text().isEmpty())
      state.SkipWithError("first batch is not 30 cards");
    longest = std::max(longest, drain());
    rest = std::max(rest, ms_since(start));
  }
  state.counters["rest_of_list_ms"] = rest;
  state.counters["longest_loop_pass_ms"] = longest;
}

void register_all() {
  using benchmark::kMillisecond;
  for (const int n : {10'000, 100'000}) {
    benchmark::RegisterBenchmark("baseline/memmem_1pct", BM_baseline_memmem)->Arg(n)->Unit(kMillisecond);
    benchmark::RegisterBenchmark("baseline/line_edit_echo", BM_baseline_line_edit_echo)
        ->UseManualTime()
        ->Iterations(50)
        ->Unit(kMillisecond);
    benchmark::RegisterBenchmark("list/key_to_first_batch_1pct", BM_key_one_percent)
        ->Arg(n)
        ->UseManualTime()
        ->Iterations(15)
        ->Unit(kMillisecond);
    benchmark::RegisterBenchmark("list/key_to_first_batch_clearing", BM_key_clearing)
        ->Arg(n)
        ->UseManualTime()
        ->Iterations(15)
        ->Unit(kMillisecond);
  }
}

}  // namespace
}  // namespace kwillo

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  kwillo::set_credential_store(std::make_shared<kwillo::MemoryCredentialStore>());
  kwillo::register_all();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  kwillo::world().app.reset();
  return 0;
}
