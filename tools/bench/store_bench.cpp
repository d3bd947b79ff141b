// Content encoding throughput, beside a plain copy of the same bytes.
#include <benchmark/benchmark.h>

#include <cstring>

#include "store/codec.h"

namespace kwillo {
namespace {

QString sample_body() {
  QString body;
  while (body.toUtf8().size() < 700) body += QStringLiteral("今天的会议记录 meeting notes, 待办事项 follow up; ");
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

}  // namespace
}  // namespace kwillo

BENCHMARK_MAIN();
