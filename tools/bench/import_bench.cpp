// Importing a listing of 10,000 notes through the import flow the window and
// kwillo-cli share (goal: under a second), beside two baselines measured in
// the same run: parsing the listing alone, and the same notes inserted bare
// in one transaction.
#include <benchmark/benchmark.h>

#include <QTemporaryDir>
#include <memory>

#include "app/credential_store.h"
#include "app/paths.h"
#include "app/settings.h"
#include "exchange/export_import.h"
#include "exchange/listing_text.h"
#include "store/database.h"
#include "store/note_repo.h"
#include "tools/bench/exchange_notes.h"

namespace kwillo {
namespace {

constexpr int NOTES = 10000;

// A listing as the export writes it: a dozen tags, every tenth note pinned,
// every seventh locked, bodies of one to five lines.
const QString& listing() {
  static const QString text = [] {
    QStringList tags;
    for (int t = 0; t < 12; ++t) tags << QStringLiteral("标签%1").arg(t);
    return build_plain_text(bench::exchange_notes(NOTES, tags));
  }();
  return text;
}

// A data folder of its own with an empty store and no credential storage.
struct Folder {
  QTemporaryDir dir;
  std::unique_ptr<NoteRepo> repo;

  Folder() {
    set_credential_store(std::make_shared<MemoryCredentialStore>());
    set_data_dir(dir.path());
    repo = std::make_unique<NoteRepo>(DB_PATH());
  }
  void empty() { repo->database().exec("DELETE FROM notes"); }
};

void BM_import_text(benchmark::State& state) {
  Folder folder;
  const QString& text = listing();
  for (auto _ : state) {
    state.PauseTiming();
    folder.empty();
    SettingsRecord settings = default_settings();
    state.ResumeTiming();
    const FlowResult result = import_text(text, *folder.repo, settings);
    if (result.count != NOTES) state.SkipWithError("the import did not take every note");
  }
  state.SetItemsProcessed(state.iterations() * NOTES);
}
BENCHMARK(BM_import_text)->Unit(benchmark::kMillisecond)->UseRealTime();

// Baseline: the parser alone.
void BM_baseline_parse(benchmark::State& state) {
  const QString& text = listing();
  for (auto _ : state) benchmark::DoNotOptimize(parse_import_text(text));
  state.SetItemsProcessed(state.iterations() * NOTES);
}
BENCHMARK(BM_baseline_parse)->Unit(benchmark::kMillisecond)->UseRealTime();

// Baseline: the parsed notes inserted (and pinned) through the store, all in
// one transaction; no tag rule, no settings.
void BM_baseline_insert_one_transaction(benchmark::State& state) {
  Folder folder;
  const std::vector<ImportEntry> entries = parse_import_text(listing());
  for (auto _ : state) {
    state.PauseTiming();
    folder.empty();
    state.ResumeTiming();
    Transaction tx(folder.repo->database());
    for (const ImportEntry& e : entries) {
      const qint64 id = folder.repo->insert(e.content, e.tag, e.locked_hash, e.created_at_ms);
      if (e.is_pinned) folder.repo->toggle_pin(id);
    }
    tx.commit();
  }
  state.SetItemsProcessed(state.iterations() * NOTES);
}
BENCHMARK(BM_baseline_insert_one_transaction)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace kwillo

BENCHMARK_MAIN();
