/*
 * Builds a database of generated notes for benchmarks. write_notes_db replaces the file, lets
 * NoteRepo set up the table, then fills it through one reused insert statement in one transaction,
 * past the repo's own insert. The texts come from body() and a generator with a fixed seed, so
 * they repeat from run to run, while the times follow the clock.
 */
#include "tools/bench/bench_notes.h"

#include <QDateTime>
#include <QFile>
#include <QStringList>
#include <random>

#include "store/codec.h"
#include "store/database.h"
#include "store/note_repo.h"

namespace kwillo::bench {
namespace {

const QStringList kWords = {
    QStringLiteral("今天的会议"), QStringLiteral("记录"),     QStringLiteral("meeting"),
    QStringLiteral("notes"),      QStringLiteral("待办事项"), QStringLiteral("follow"),
    QStringLiteral("up"),         QStringLiteral("项目进度"), QStringLiteral("roadmap"),
    QStringLiteral("季度报告"),   QStringLiteral("review"),   QStringLiteral("买牛奶"),
    QStringLiteral("draft"),      QStringLiteral("想法"),     QStringLiteral("release"),
    QStringLiteral("周五之前"),   QStringLiteral("deadline"), QStringLiteral("客户反馈"),
    QStringLiteral("bug"),        QStringLiteral("修复"),     QStringLiteral("design"),
    QStringLiteral("数据表"),     QStringLiteral("summary"),  QStringLiteral("，"),
    QStringLiteral("。"),         QStringLiteral("\n"),       QStringLiteral("2024"),
    QStringLiteral("计划"),
};

// About 700 bytes of UTF-8, cut at a character.
QString body(std::mt19937& rng, int i) {
  QString text = QStringLiteral("第 %1 条 ").arg(i);
  if (i % 100 == 7) text += ONE_PERCENT_QUERY + QLatin1Char(' ');
  std::uniform_int_distribution<int> pick(0, int(kWords.size()) - 1);
  // The limit counts UTF-8 bytes, where a Chinese character takes three, so the result can fall
  // just short: 702 bytes ending in such a character and a space go to 701, then 698.
  while (text.toUtf8().size() < 700) {
    text += kWords[pick(rng)];
    text += QLatin1Char(' ');
  }
  while (text.toUtf8().size() > 700) text.chop(1);
  return text;
}

}  // namespace

void write_notes_db(const QString& db_path, int count) {
  QFile::remove(db_path);
  NoteRepo repo(db_path);
  Database& db = repo.database();
  const QStringList tags = {QStringLiteral("工作"), QStringLiteral("想法"), QStringLiteral("待办"),
                            QStringLiteral("随手")};
  const qint64 now = QDateTime::currentMSecsSinceEpoch();
  std::mt19937 rng(20240517);
  Transaction tx(db);
  Statement insert(db,
                   "INSERT INTO notes (content, tag, created_at, locked_hash, is_deleted, deleted_at, "
                   "is_pinned, updated_at) VALUES (?, ?, ?, ?, 0, 0, ?, ?)");
  for (int i = 0; i < count; ++i) {
    const QString text = body(rng, i);
    // With count 3 the notes lie 3, 2 and 1 minutes before now, so a higher i is a newer note.
    const qint64 created = now - qint64(count - i) * 60'000;
    // A statement that has run must be reset before new values can be bound.
    insert.reset();
    insert.bind(1, encrypt_content(text))
        .bind(2, tags[i % 4])
        .bind(3, created)
        .bind(4, i % 50 == 0 ? std::optional<QString>(sha256(text)) : std::nullopt)
        .bind(5, i % 500 == 0 ? 1 : 0)
        .bind(6, created);
    insert.run();
  }
  tx.commit();
}

}  // namespace kwillo::bench
