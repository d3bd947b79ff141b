// kwillo-cli killed with SIGKILL at random moments while it writes: adds with
// a pin and a new tag, imports of 1,000 notes, exports over an existing file.
// After every kill the database is sound, every note whose id was printed is
// there whole, no import is partial, settings.json parses and each export is
// the whole old or the whole new file. The seed is printed; set
// KWILLO_CRASH_SEED to replay a run.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>

#include "store/note_repo.h"
#include "tests/support/test_support.h"

namespace kwillo {
namespace {

using test::read_file;
using test::write_file;

constexpr int KILLS = 100;
constexpr int IMPORT_SIZE = 1000;

struct Outcome {
  bool killed = false;  // still running when its time was up
  int status = -1;
  QByteArray out;
  qint64 elapsed_ms = 0;
};

// Runs the companion and kills it after kill_after_ms unless it ended first.
Outcome run_cli(const QString& data_dir, const QStringList& args, int kill_after_ms) {
  QProcess process;
  process.setProgram(QStringLiteral(KWILLO_CLI));
  process.setArguments(QStringList{QStringLiteral("--data-dir"), data_dir} + args);
  process.setStandardInputFile(QProcess::nullDevice());
  QElapsedTimer timer;
  timer.start();
  process.start();
  Outcome outcome;
  if (!process.waitForStarted(10'000)) {
    ADD_FAILURE() << "kwillo-cli did not start";
    return outcome;
  }
  if (!process.waitForFinished(kill_after_ms)) {
    outcome.killed = process.state() != QProcess::NotRunning;
    process.kill();  // SIGKILL
    if (!process.waitForFinished(30'000)) ADD_FAILURE() << "kwillo-cli did not end after SIGKILL";
  }
  outcome.elapsed_ms = timer.elapsed();
  outcome.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  outcome.out = process.readAllStandardOutput();
  return outcome;
}

// The import listing of batch n: 1,000 notes under the new tag "批次n", every
// tenth pinned, each body naming its batch.
QByteArray import_listing(int batch) {
  QByteArray text;
  for (int i = 0; i < IMPORT_SIZE; ++i) {
    text += QStringLiteral("[批次%1] 2024-03-%2 %3:%4%5\nbatch %1 note %6 正文\n第二行 %6\n\n")
                .arg(batch)
                .arg(1 + i % 28, 2, 10, QLatin1Char('0'))
                .arg(i % 24, 2, 10, QLatin1Char('0'))
                .arg(i % 60, 2, 10, QLatin1Char('0'))
                .arg(i % 10 == 0 ? QStringLiteral(" 置顶") : QString())
                .arg(i)
                .toUtf8();
  }
  return text;
}

QString integrity_check(const QString& db_path) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(db_path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    const QString message = QString::fromUtf8(sqlite3_errmsg(db));
    sqlite3_close(db);
    return message;
  }
  QString result;
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &stmt, nullptr) == SQLITE_OK) {
    while (sqlite3_step(stmt) == SQLITE_ROW)
      result += QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
  } else {
    result = QString::fromUtf8(sqlite3_errmsg(db));
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return result;
}

struct AddedNote {
  QString body;
  QString tag;
};

TEST(CrashLoopTest, KilledWritesLeaveEverythingWhole) {
  const char* seed_text = std::getenv("KWILLO_CRASH_SEED");
  const std::uint64_t seed = seed_text ? std::strtoull(seed_text, nullptr, 10) : std::random_device{}();
  std::printf("crash loop seed: %llu (KWILLO_CRASH_SEED=%llu replays it)\n", (unsigned long long)seed,
              (unsigned long long)seed);
  std::mt19937_64 random(seed);

  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString data = dir.filePath(QStringLiteral("data"));
  const QString db = data + QStringLiteral("/notes.db");
  const QString settings_path = data + QStringLiteral("/settings.json");
  const QString password_file = dir.filePath(QStringLiteral("password"));
  write_file(password_file, "crash-loop\n");
  const QString export_path[2] = {dir.filePath(QStringLiteral("export.txt")),
                                  dir.filePath(QStringLiteral("export.kwbak"))};
  const QString reference_path[2] = {dir.filePath(QStringLiteral("reference.txt")),
                                     dir.filePath(QStringLiteral("reference.kwbak"))};
  const auto export_args = [&](const QString& path) {
    return QStringList{QStringLiteral("export"), QStringLiteral("--output"), path,
                       QStringLiteral("--password-file"), password_file};
  };

  // One unhurried run of each kind: a store to start from, the old export
  // files, and how long each kind takes, so the kills fall inside its run.
  std::map<qint64, AddedNote> printed;
  const auto add_args = [](int n) {
    return QStringList{QStringLiteral("add"), QStringLiteral("--pin"), QStringLiteral("--tag"),
                       QStringLiteral("标签%1").arg(n), QStringLiteral("added %1 内容").arg(n)};
  };
  Outcome first = run_cli(data, add_args(0), 60'000);
  ASSERT_EQ(first.status, 0);
  printed[first.out.trimmed().toLongLong()] = {QStringLiteral("added 0 内容"), QStringLiteral("标签0")};
  const qint64 add_ms = first.elapsed_ms;

  std::map<int, bool> batches;  // batch -> the import said it was done
  write_file(dir.filePath(QStringLiteral("batch0.txt")), import_listing(0));
  first = run_cli(data, {QStringLiteral("import"), dir.filePath(QStringLiteral("batch0.txt"))}, 120'000);
  ASSERT_EQ(first.status, 0) << first.out.constData();
  batches[0] = true;
  const qint64 import_ms = first.elapsed_ms;

  qint64 export_ms = 0;
  for (const QString& path : export_path) {
    first = run_cli(data, export_args(path), 60'000);
    ASSERT_EQ(first.status, 0);
    export_ms = std::max(export_ms, first.elapsed_ms);
  }
  std::printf("unkilled runs: add %lld ms, import of %d notes %lld ms, export %lld ms\n", (long long)add_ms,
              IMPORT_SIZE, (long long)import_ms, (long long)export_ms);

  // A kill at a uniform moment of a run, a little past its usual end so that
  // some runs finish; imports are cut off at two seconds to bound the loop.
  const auto kill_moment = [&](qint64 usual_ms, qint64 cap_ms) {
    const qint64 window = std::clamp(usual_ms * 5 / 4, qint64(5), cap_ms);
    return int(std::uniform_int_distribution<qint64>(0, window)(random));
  };

  int kills = 0;
  for (int round = 1; kills < KILLS && round <= 3 * KILLS; ++round) {
    const int kind = int(random() % 3);
    QByteArray old_export;
    int export_form = 0;
    Outcome run;
    if (kind == 0) {
      run = run_cli(data, add_args(round), kill_moment(add_ms, 2000));
      const QByteArray line = run.out.endsWith('\n') ? run.out.trimmed() : QByteArray();
      if (!line.isEmpty())
        printed[line.toLongLong()] = {QStringLiteral("added %1 内容").arg(round), QStringLiteral("标签%1").arg(round)};
    } else if (kind == 1) {
      const QString file = dir.filePath(QStringLiteral("batch.txt"));
      write_file(file, import_listing(round));
      run = run_cli(data, {QStringLiteral("import"), file}, kill_moment(import_ms, 2000));
      batches[round] = run.status == 0 && !run.killed;
    } else {
      export_form = int(random() % 2);
      old_export = read_file(export_path[export_form]);
      run = run_cli(data, export_args(export_path[export_form]), kill_moment(export_ms, 2000));
    }
    if (run.killed) ++kills;
    const std::string where = "round " + std::to_string(round) + ", kind " + std::to_string(kind) +
                              (run.killed ? ", killed" : ", finished");

    ASSERT_EQ(integrity_check(db), QStringLiteral("ok")) << where;

    const QByteArray settings = read_file(settings_path);
    EXPECT_FALSE(nlohmann::ordered_json::parse(settings.constBegin(), settings.constEnd(), nullptr, false)
                     .is_discarded())
        << where << ": settings.json does not parse";

    NoteRepo repo(db);
    std::vector<Note> notes = repo.get_all();
    std::map<qint64, const Note*> by_id;
    std::map<int, int> batch_counts;
    static const QRegularExpression batch_body(QStringLiteral("^batch (\\d+) note "));
    for (const Note& note : notes) {
      by_id[note.id] = &note;
      const QRegularExpressionMatch m = batch_body.match(note.content);
      if (m.hasMatch()) ++batch_counts[m.captured(1).toInt()];
      // An add writes its note and its pin in one transaction.
      if (note.content.startsWith(QStringLiteral("added ")) && !note.is_pinned)
        ADD_FAILURE() << where << ": note " << note.id << " was added unpinned";
    }
    for (const auto& [id, added] : printed) {
      const auto it = by_id.find(id);
      ASSERT_NE(it, by_id.end()) << where << ": printed note " << id << " is missing";
      EXPECT_EQ(it->second->content, added.body) << where;
      EXPECT_EQ(it->second->tag, added.tag) << where;
      EXPECT_TRUE(it->second->is_pinned) << where << ": printed note " << id;
    }
    for (const auto& [batch, done] : batches) {
      const int count = batch_counts[batch];
      if (done) {
        EXPECT_EQ(count, IMPORT_SIZE) << where << ": batch " << batch << " said done";
      } else if (count != 0 && count != IMPORT_SIZE) {
        // An import is one transaction: a kill leaves all of it or nothing.
        ADD_FAILURE() << where << ": batch " << batch << " imported " << count << " of " << IMPORT_SIZE;
      }
    }

    if (kind == 2) {
      // Nothing changed the notes since the run: an unhurried export now
      // gives the whole new file.
      const Outcome reference = run_cli(data, export_args(reference_path[export_form]), 60'000);
      ASSERT_EQ(reference.status, 0) << where;
      const QByteArray now = read_file(export_path[export_form]);
      EXPECT_TRUE(now == old_export || now == read_file(reference_path[export_form]))
          << where << ": the export is neither the old nor the new file (" << now.size() << " bytes)";
    }
    if (::testing::Test::HasFatalFailure() || ::testing::Test::HasFailure()) break;
  }
  EXPECT_GE(kills, KILLS / 2) << "too few runs were caught before their end";
  int imported = 0;
  for (const auto& [batch, done] : batches) imported += done;
  std::printf("%d kills; %zu printed notes whole; %d of %zu imports finished, none partial\n", kills,
              printed.size(), imported, batches.size());
}

}  // namespace
}  // namespace kwillo
