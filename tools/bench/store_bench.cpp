// Note store benchmarks. Every figure has a baseline measured in the same run:
//  - content codec: a plain copy of the same bytes;
//  - get_all: reading the same rows' stored text from SQLite, plus memmem over
//    bodies decoded beforehand (what a search costs without any decoding),
//    run alternately with get_all and reported as a ratio.
#include <benchmark/benchmark.h>
#include <string.h>  // memmem

#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "store/codec.h"
#include "store/database.h"
#include "store/note_repo.h"
#include "tools/bench/bench_notes.h"

namespace kwillo {
namespace {

QString sample_body() {
  QString body;
  while (body.toUtf8().size() < 700)
    body += QStringLiteral("今天的会议记录 meeting notes, 待办事项 follow up; ");
  return body;
}

void BM_encrypt_content(benchmark::State& state) {
  const QString body = sample_body();
  const qsizetype bytes = body.toUtf8().size();
  for (auto _ : state) benchmark::DoNotOptimize(encrypt_content(body));
  state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_encrypt_content);

void BM_decrypt_content(benchmark::State& state) {
  const QByteArray stored = encrypt_content(sample_body()).toUtf8();
  for (auto _ : state) benchmark::DoNotOptimize(decrypt_content_utf8(stored));
  state.SetBytesProcessed(state.iterations() * stored.size());
}
BENCHMARK(BM_decrypt_content);

// The store's own path: decoding into a reused buffer.
void BM_decrypt_content_into(benchmark::State& state) {
  const QByteArray stored = encrypt_content(sample_body()).toUtf8();
  QByteArray out;
  for (auto _ : state) {
    benchmark::DoNotOptimize(decrypt_content_into(stored, out));
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * stored.size());
}
BENCHMARK(BM_decrypt_content_into);

// Baseline: copying the stored bytes once.
void BM_baseline_copy(benchmark::State& state) {
  const QByteArray stored = encrypt_content(sample_body()).toUtf8();
  QByteArray out(stored.size(), '\0');
  for (auto _ : state) {
    std::memcpy(out.data(), stored.constData(), size_t(stored.size()));
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * stored.size());
}
BENCHMARK(BM_baseline_copy);

// ---- get_all -----------------------------------------------------------------

using bench::kBenchQuery;
using bench::note_body;
const QString kQuery = kBenchQuery;

struct Fixture {
  QTemporaryDir dir;
  std::unique_ptr<NoteRepo> repo;
  std::vector<QByteArray> decoded;  // the baseline's already decoded bodies
};

Fixture& fixture(int notes) {
  static std::map<int, std::unique_ptr<Fixture>> cache;
  auto& slot = cache[notes];
  if (!slot) {
    slot = std::make_unique<Fixture>();
    slot->repo = std::make_unique<NoteRepo>(slot->dir.filePath("notes.db"));
    Transaction tx(slot->repo->database());  // one commit for the whole fill
    for (int i = 0; i < notes; ++i) {
      const QString body = note_body(i);
      const qint64 id = slot->repo->insert(body, bench::kBenchTags[i % 4], std::nullopt, bench::note_time(i));
      if (i % 50 == 0) slot->repo->toggle_pin(id);
      slot->decoded.push_back(body.toUtf8());
    }
    tx.commit();
  }
  return *slot;
}

bool baseline_contains(const QByteArray& haystack, const QByteArray& needle) {
#if defined(__GLIBC__)
  return memmem(haystack.constData(), size_t(haystack.size()), needle.constData(), size_t(needle.size())) !=
         nullptr;
#else
  return std::string_view(haystack.constData(), size_t(haystack.size()))
             .find(std::string_view(needle.constData(), size_t(needle.size()))) != std::string_view::npos;
#endif
}

// One baseline pass: the stored text of the same rows, then memmem over the
// bodies decoded beforehand. Returns the notes a search would find.
size_t baseline_pass(Fixture& f, const QByteArray& needle) {
  qsizetype bytes = 0;
  {
    auto rows = f.repo->database().cached("SELECT content FROM notes WHERE is_deleted = 0");
    while (rows->step()) {
      const QByteArrayView stored = rows->utf8(0);
      bytes += stored.size();
      benchmark::DoNotOptimize(stored.data());
    }
  }
  benchmark::DoNotOptimize(bytes);
  if (needle.isEmpty()) return f.decoded.size();
  size_t hits = 0;
  for (const QByteArray& body : f.decoded) hits += baseline_contains(body, needle);
  return hits;
}

// Each iteration runs the baseline and then get_all, so both see the same
// machine load; the reported time is get_all's, the baseline and the ratio
// are counters.
void run_get_all(benchmark::State& state, const QString& query) {
  using clock = std::chrono::steady_clock;
  Fixture& f = fixture(int(state.range(0)));
  const QByteArray needle = query.toUtf8();
  std::chrono::duration<double> base{0}, ours{0};
  size_t found = 0, expected = 0;
  for (auto _ : state) {
    const auto t0 = clock::now();
    expected = baseline_pass(f, needle);
    const auto t1 = clock::now();
    const std::vector<Note> notes = f.repo->get_all(query);
    const auto t2 = clock::now();
    found = notes.size();
    benchmark::DoNotOptimize(notes.data());
    base += t1 - t0;
    ours += t2 - t1;
    state.SetIterationTime(std::chrono::duration<double>(t2 - t1).count());
  }
  if (found != expected) state.SkipWithError("get_all and the baseline disagree");
  state.counters["notes_found"] = double(found);
  state.counters["baseline_ms"] = 1e3 * base.count() / double(state.iterations());
  state.counters["ratio"] = ours.count() / base.count();
}

// A query matching ~1 % of the notes, one matching most of them (the first
// letters typed), and the empty query (the plain list): all from the listing
// the store keeps in memory (loaded by the first call).
void BM_get_all_query(benchmark::State& state) { run_get_all(state, kQuery); }
void BM_get_all_broad_query(benchmark::State& state) { run_get_all(state, QStringLiteral("会议")); }
void BM_get_all_empty_query(benchmark::State& state) { run_get_all(state, QString()); }

BENCHMARK(BM_get_all_query)->Arg(10'000)->Arg(100'000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_get_all_broad_query)->Arg(10'000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_get_all_empty_query)->Arg(10'000)->Arg(100'000)->UseManualTime()->Unit(benchmark::kMillisecond);

// The first screenful of a search (what a window shows at the next key),
// beside the same baseline pass.
void BM_search_first_30(benchmark::State& state) {
  using clock = std::chrono::steady_clock;
  Fixture& f = fixture(int(state.range(0)));
  const QByteArray needle = kQuery.toUtf8();
  f.repo->load_listing();
  std::chrono::duration<double> base{0}, ours{0};
  for (auto _ : state) {
    const auto t0 = clock::now();
    baseline_pass(f, needle);
    const auto t1 = clock::now();
    ListingResult result = f.repo->search(kQuery);
    result.fetch(30);
    const auto t2 = clock::now();
    if (result.size() != 30) state.SkipWithError("fewer than 30 matches");
    base += t1 - t0;
    ours += t2 - t1;
    state.SetIterationTime(std::chrono::duration<double>(t2 - t1).count());
  }
  state.counters["baseline_ms"] = 1e3 * base.count() / double(state.iterations());
  state.counters["ratio"] = ours.count() / base.count();
}
// The baseline pass is far slower than the search: a fixed number of rounds.
BENCHMARK(BM_search_first_30)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Iterations(100)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// What get_all cost before the listing was kept in memory: every body read
// and decoded on every call (the reference path), beside the baseline.
void BM_get_all_uncached(benchmark::State& state) {
  using clock = std::chrono::steady_clock;
  Fixture& f = fixture(int(state.range(0)));
  const QByteArray needle = kQuery.toUtf8();
  std::chrono::duration<double> base{0}, ours{0};
  for (auto _ : state) {
    const auto t0 = clock::now();
    baseline_pass(f, needle);
    const auto t1 = clock::now();
    benchmark::DoNotOptimize(f.repo->get_all_uncached(kQuery));
    const auto t2 = clock::now();
    base += t1 - t0;
    ours += t2 - t1;
    state.SetIterationTime(std::chrono::duration<double>(t2 - t1).count());
  }
  state.counters["baseline_ms"] = 1e3 * base.count() / double(state.iterations());
  state.counters["ratio"] = ours.count() / base.count();
}
BENCHMARK(BM_get_all_uncached)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Iterations(8)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Start: a store opened anew on the file, its first 30 cards (one query
// through the listing index), then the whole listing loaded; the baseline
// reads the stored text of every row from SQLite, in the same run.
void BM_start_first_30_then_load(benchmark::State& state) {
  using clock = std::chrono::steady_clock;
  Fixture& f = fixture(int(state.range(0)));
  const QString path = f.repo->database().path();
  std::chrono::duration<double> base{0}, first{0}, load{0};
  for (auto _ : state) {
    const auto t0 = clock::now();
    baseline_pass(f, QByteArray());
    const auto t1 = clock::now();
    NoteRepo repo(path);
    const std::vector<Note> cards = repo.get_first(30);
    const auto t2 = clock::now();
    repo.load_listing();
    const auto t3 = clock::now();
    if (cards.size() != 30) state.SkipWithError("fewer than 30 cards");
    base += t1 - t0;
    first += t2 - t1;
    load += t3 - t2;
    state.SetIterationTime(std::chrono::duration<double>(t2 - t1).count());
  }
  const double n = double(state.iterations());
  state.counters["baseline_ms"] = 1e3 * base.count() / n;
  state.counters["load_rest_ms"] = 1e3 * load.count() / n;
  state.counters["ratio"] = first.count() / base.count();
  state.counters["load_ratio"] = load.count() / base.count();
}
// Each iteration loads the whole listing too: a fixed number of them.
BENCHMARK(BM_start_first_30_then_load)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Iterations(8)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Another connection adds a note (kwillo-cli while the window is open); the
// next search reads the listing again but decodes only the new body.
void BM_get_all_after_other_connection_insert(benchmark::State& state) {
  using clock = std::chrono::steady_clock;
  Fixture& f = fixture(int(state.range(0)));
  const QByteArray needle = kQuery.toUtf8();
  NoteRepo other(f.repo->database().path());
  f.repo->load_listing();
  std::chrono::duration<double> base{0}, ours{0};
  for (auto _ : state) {
    state.PauseTiming();
    const qint64 id =
        other.insert(kQuery + QStringLiteral(" from the companion"), QStringLiteral("随手"), std::nullopt);
    state.ResumeTiming();
    const auto t0 = clock::now();
    baseline_pass(f, needle);
    const auto t1 = clock::now();
    const std::vector<Note> notes = f.repo->get_all(kQuery);
    const auto t2 = clock::now();
    if (std::none_of(notes.begin(), notes.end(), [&](const Note& n) { return n.id == id; })) {
      state.SkipWithError("the new note was not found");
      break;
    }
    base += t1 - t0;
    ours += t2 - t1;
    state.SetIterationTime(std::chrono::duration<double>(t2 - t1).count());
    state.PauseTiming();
    other.permanent_delete(id);
    f.repo->load_listing();
    state.ResumeTiming();
  }
  state.counters["baseline_ms"] = 1e3 * base.count() / double(state.iterations());
  state.counters["ratio"] = ours.count() / base.count();
}
BENCHMARK(BM_get_all_after_other_connection_insert)
    ->Arg(100'000)
    ->Iterations(8)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

#if defined(__linux__)
qint64 resident_kb() {
  QFile statm(QStringLiteral("/proc/self/statm"));
  if (!statm.open(QIODevice::ReadOnly)) return 0;
  const QList<QByteArray> fields = statm.readAll().split(' ');
  return fields.size() > 1 ? fields[1].toLongLong() * 4 : 0;
}

// Resident memory across repeated searches: 20 rounds of the plain list and
// a query after a first round; the growth must stay near zero.
void BM_get_all_resident_growth(benchmark::State& state) {
  Fixture& f = fixture(int(state.range(0)));
  const auto round = [&] {
    benchmark::DoNotOptimize(f.repo->get_all());
    benchmark::DoNotOptimize(f.repo->get_all(kQuery));
    benchmark::DoNotOptimize(f.repo->get_all(QStringLiteral("会议")));
  };
  round();
  const qint64 before = resident_kb();
  for (auto _ : state) {
    for (int i = 0; i < 20; ++i) round();
  }
  state.counters["resident_mb"] = double(resident_kb()) / 1024;
  state.counters["growth_mb"] = double(resident_kb() - before) / 1024;
}
BENCHMARK(BM_get_all_resident_growth)->Arg(100'000)->Iterations(1)->Unit(benchmark::kMillisecond);
#endif

}  // namespace
}  // namespace kwillo

BENCHMARK_MAIN();
