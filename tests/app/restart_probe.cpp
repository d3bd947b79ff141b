// A stand-in for the program in the restart test: the first instance notes
// where it runs and restarts itself; the new instance notes the same and ends.
// Each line of the log: working directory, TAB, argument count.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <cstdlib>

#include "app/restart.h"

namespace {

QString g_log;

void note(const QByteArray& line) {
  QFile f(g_log);
  if (f.open(QIODevice::Append)) f.write(line + '\n');
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  g_log = qEnvironmentVariable("KWILLO_RESTART_PROBE_LOG");
  if (g_log.isEmpty()) return 2;
  const bool first = !QFile::exists(g_log);
  note(QDir::currentPath().toUtf8() + '\t' + QByteArray::number(argc));
  if (!first) return 0;
  // Must not run: the restart ends the process without exit handlers.
  std::atexit([] { note("exit handler"); });
  kwillo::restart_app();
  return 3;
}
