// Cloud exchange over 10,000 notes and the HTML conversion, each beside a
// baseline measured in the same run.
#include <benchmark/benchmark.h>

#include <QTemporaryDir>
#include <memory>
#include <nlohmann/json.hpp>

#include "cloud/html_text.h"
#include "store/codec.h"
#include "store/database.h"
#include "store/note_repo.h"

namespace kwillo {
namespace {

constexpr int NOTES = 10000;

// size() counts UTF-16 units, so a body stops at the first whole line that brings it to 300 or
// more. The &, < and > are characters that HTML has to escape.
QString sample_body(int i) {
  QString body = QStringLiteral("第 %1 条笔记 note\n").arg(i);
  while (body.size() < 300) body += QStringLiteral("今天的会议记录 meeting notes & 待办 <follow up>\n");
  return body;
}

// One store of NOTES live notes, shared by the benchmarks.
struct Fixture {
  // Declared before repo so that it is destroyed after it: the store is closed before its folder
  // is removed.
  QTemporaryDir dir;
  std::unique_ptr<NoteRepo> repo;
  nlohmann::ordered_json cloud_list;

  Fixture() {
    repo = std::make_unique<NoteRepo>(dir.filePath(QStringLiteral("notes.db")));
    Transaction tx(repo->database());
    for (int i = 0; i < NOTES; ++i) {
      repo->insert(sample_body(i), QStringLiteral("工作"), std::nullopt, 1'700'000'000'000 + i * 1000);
    }
    tx.commit();
    // Taken once, after the commit, so both upsert benchmarks replay the same records.
    cloud_list = repo->to_cloud_list();
  }
};

// Built on the first call and kept until exit. The benchmarks call it ahead of their timed loops,
// so filling the store isn't measured, and a run filtered to the HTML ones never pays for it.
Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_to_cloud_list(benchmark::State& state) {
  NoteRepo& repo = *fixture().repo;
  for (auto _ : state) benchmark::DoNotOptimize(repo.to_cloud_list());
  state.SetItemsProcessed(state.iterations() * NOTES);
}
BENCHMARK(BM_to_cloud_list)->Unit(benchmark::kMillisecond);

// Baseline: reading and decoding the same bodies.
void BM_baseline_read_bodies(benchmark::State& state) {
  Database& db = fixture().repo->database();
  for (auto _ : state) {
    auto rows = db.cached("SELECT id, content FROM notes WHERE is_deleted = 0 ORDER BY id");
    // The summed length gives DoNotOptimize a result that depends on every decoded body, so the
    // decoding can't be dropped.
    qsizetype bytes = 0;
    while (rows->step()) bytes += decrypt_content_utf8(rows->utf8(1)).size();
    benchmark::DoNotOptimize(bytes);
  }
  state.SetItemsProcessed(state.iterations() * NOTES);
}
BENCHMARK(BM_baseline_read_bodies)->Unit(benchmark::kMillisecond);

// Every record matches a local note: 10,000 updates in one transaction.
void BM_upsert_from_cloud(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) f.repo->upsert_from_cloud(f.cloud_list);
  state.SetItemsProcessed(state.iterations() * NOTES);
}
BENCHMARK(BM_upsert_from_cloud)->Unit(benchmark::kMillisecond);

// Every record is new: 10,000 inserts into an empty store.
void BM_upsert_from_cloud_into_empty(benchmark::State& state) {
  Fixture& f = fixture();
  QTemporaryDir dir;
  NoteRepo empty(dir.filePath(QStringLiteral("empty.db")));
  for (auto _ : state) {
    // Clearing the table is kept out of the time. Without it the second pass would meet notes
    // already there and no longer measure inserts.
    state.PauseTiming();
    empty.database().exec("DELETE FROM notes");
    state.ResumeTiming();
    empty.upsert_from_cloud(f.cloud_list);
  }
  state.SetItemsProcessed(state.iterations() * NOTES);
}
BENCHMARK(BM_upsert_from_cloud_into_empty)->Unit(benchmark::kMillisecond);

// Baseline: the same 10,000 row updates with ready bodies, no conversion.
void BM_baseline_update_rows(benchmark::State& state) {
  Database& db = fixture().repo->database();
  // Encrypted once ahead of the loop, so a pass pays for the row writes alone.
  const QByteArray body = encrypt_content_utf8(sample_body(0).toUtf8());
  for (auto _ : state) {
    Transaction tx(db);
    // Relies on the fixture's notes having ids 1 to 10,000; a missing id would update no row and
    // make the pass look faster. Afterwards these rows of the shared store all hold note 0's body,
    // which no benchmark registered below reads.
    for (int id = 1; id <= NOTES; ++id) {
      db.cached("UPDATE notes SET content = ?1, tag = ?2, is_deleted = 0 WHERE id = ?3")
          ->bind_utf8(1, body)
          .bind(2, QStringLiteral("工作"))
          .bind(3, id)
          .run();
    }
    tx.commit();
  }
  state.SetItemsProcessed(state.iterations() * NOTES);
}
BENCHMARK(BM_baseline_update_rows)->Unit(benchmark::kMillisecond);

// Baseline: the same 10,000 inserts with ready bodies, no conversion.
void BM_baseline_insert_rows(benchmark::State& state) {
  QTemporaryDir dir;
  NoteRepo empty(dir.filePath(QStringLiteral("empty.db")));
  Database& db = empty.database();
  const QByteArray body = encrypt_content_utf8(sample_body(0).toUtf8());
  for (auto _ : state) {
    state.PauseTiming();
    db.exec("DELETE FROM notes");
    state.ResumeTiming();
    // Opened after the clock resumes, so beginning and committing count, as they do in the update
    // baseline.
    Transaction tx(db);
    for (int i = 0; i < NOTES; ++i) {
      db.cached(
            "INSERT INTO notes (content, tag, created_at, locked_hash, is_pinned, updated_at)"
            " VALUES (?1, ?2, ?3, NULL, 0, 0)")
          ->bind_utf8(1, body)
          .bind(2, QStringLiteral("工作"))
          .bind(3, qint64(1'700'000'000'000) + i * 1000)
          .run();
    }
    tx.commit();
  }
  state.SetItemsProcessed(state.iterations() * NOTES);
}
BENCHMARK(BM_baseline_insert_rows)->Unit(benchmark::kMillisecond);

QString sample_html() {
  QString html;
  for (int i = 0; i < 20; ++i) {
    html +=
        QStringLiteral("<p>会议记录 &amp; 待办 &lt;跟进&gt;<br>second line&nbsp;with <b>bold</b> text</p>\n");
  }
  return html;
}

void BM_html_to_text(benchmark::State& state) {
  const QString html = sample_html();
  for (auto _ : state) benchmark::DoNotOptimize(html_to_text(html));
  // size() counts two-byte UTF-16 units, hence the doubling; the rate is for the input, not the
  // output.
  state.SetBytesProcessed(state.iterations() * html.size() * 2);
}
BENCHMARK(BM_html_to_text);

void BM_text_to_html(benchmark::State& state) {
  const QString text = sample_body(1);
  for (auto _ : state) benchmark::DoNotOptimize(text_to_html(text));
  state.SetBytesProcessed(state.iterations() * text.size() * 2);
}
BENCHMARK(BM_text_to_html);

// Baseline: one plain replace pass over the same HTML.
void BM_baseline_replace_pass(benchmark::State& state) {
  const QString html = sample_html();
  for (auto _ : state) {
    // The assignment only shares html's buffer and replace() has to detach from it, so each pass
    // starts from untouched HTML and includes the cost of the copy.
    QString copy = html;
    copy.replace(QStringLiteral("</p>"), QStringLiteral("\n"));
    benchmark::DoNotOptimize(copy);
  }
  state.SetBytesProcessed(state.iterations() * html.size() * 2);
}
BENCHMARK(BM_baseline_replace_pass);

}  // namespace
}  // namespace kwillo

BENCHMARK_MAIN();
