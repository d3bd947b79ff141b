// Fills a data folder with the benchmark notes: bench_fill DIR COUNT.
#include <QCoreApplication>
#include <QDir>
#include <cstdio>

#include "store/database.h"
#include "store/note_repo.h"
#include "tools/bench/bench_notes.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: bench_fill DIR COUNT\n");
    return 2;
  }
  const QString dir = QString::fromLocal8Bit(argv[1]);
  const int count = std::atoi(argv[2]);
  QDir().mkpath(dir);
  kwillo::NoteRepo repo(QDir(dir).filePath(QStringLiteral("notes.db")));
  kwillo::Transaction tx(repo.database());  // one commit for the whole fill
  for (int i = 0; i < count; ++i) {
    const qint64 id = repo.insert(kwillo::bench::note_body(i), kwillo::bench::kBenchTags[i % 4], std::nullopt,
                                  kwillo::bench::note_time(i));
    if (i % 50 == 0) repo.toggle_pin(id);
  }
  tx.commit();
  return 0;
}
