// Note store benchmarks. Every figure has a baseline measured in the same run:
//  - content codec: a plain copy of the same bytes;
//  - get_all: reading the same rows' stored text from SQLite, plus memmem over
//    bodies decoded beforehand (what a search costs without any decoding),
//    run alternately with get_all and reported as a ratio.
#include <benchmark/benchmark.h>
#include <string.h>  // memmem

#include <QTemporaryDir>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "store/codec.h"
#include "store/database.h"
#include "store/note_repo.h"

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

// Appears in every hundredth note only.
const QString kQuery = QStringLiteral("季度复盘");

// ~700 bytes of mixed Chinese and Latin text, different for every note.
QString note_body(int i) {
  static const char16_t* const words[] = {u"今天",   u"会议",      u"记录", u"meeting",  u"notes",
                                          u"待办",   u"follow up", u"项目", u"进度",     u"design",
                                          u"review", u"想法",      u"读书", u"笔记",     u"shopping",
                                          u"list",   u"周末",      u"计划", u"deadline", u"客户"};
  quint32 x = quint32(i) * 2654435761u + 12345u;
  QString body;
  if (i % 100 == 0) body += kQuery + u' ';
  qsizetype bytes = body.toUtf8().size();
  while (bytes < 700) {
    x = x * 1664525u + 1013904223u;
    const QString word = QString::fromUtf16(words[(x >> 16) % (sizeof words / sizeof *words)]);
    const QChar gap = (x & 0x100) ? u'，' : u' ';
    body += word;
    body += gap;
    bytes += word.toUtf8().size() + (gap == u' ' ? 1 : 3);
  }
  return body;
}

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
    static const QString tags[] = {QStringLiteral("工作"), QStringLiteral("想法"), QStringLiteral("待办"),
                                   QStringLiteral("随手")};
    Transaction tx(slot->repo->database());  // one commit for the whole fill
    for (int i = 0; i < notes; ++i) {
      const QString body = note_body(i);
      const qint64 id =
          slot->repo->insert(body, tags[i % 4], std::nullopt, 1'700'000'000'000 + qint64(i) * 60'000);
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
// letters typed), and the empty query (the plain list).
void BM_get_all_query(benchmark::State& state) { run_get_all(state, kQuery); }
void BM_get_all_broad_query(benchmark::State& state) { run_get_all(state, QStringLiteral("会议")); }
void BM_get_all_empty_query(benchmark::State& state) { run_get_all(state, QString()); }

BENCHMARK(BM_get_all_query)->Arg(10'000)->Arg(100'000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_get_all_broad_query)->Arg(10'000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_get_all_empty_query)->Arg(10'000)->Arg(100'000)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kwillo

BENCHMARK_MAIN();
