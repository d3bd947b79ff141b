// The restart of the appearance switch, for real: a probe program restarts
// itself; the first instance ends at once with status 0 and the second comes
// up from the executable's folder with the same environment and no arguments.
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include "app/restart.h"

namespace {

QStringList log_lines(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

TEST(Restart, StartsTheOwnExecutableFromItsFolderAndEndsAtOnce) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("bin")));
  ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("elsewhere")));
  const QString bin = QFileInfo(dir.filePath(QStringLiteral("bin"))).canonicalFilePath();
  const QString elsewhere = QFileInfo(dir.filePath(QStringLiteral("elsewhere"))).canonicalFilePath();
  const QString exe = bin + QLatin1Char('/') + QFileInfo(QStringLiteral(KWILLO_RESTART_PROBE)).fileName();
  ASSERT_TRUE(QFile::copy(QStringLiteral(KWILLO_RESTART_PROBE), exe));
  const QString log = dir.filePath(QStringLiteral("log.txt"));

  QProcess probe;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // Reaches the new instance only through the copied environment.
  env.insert(QStringLiteral("KWILLO_RESTART_PROBE_LOG"), log);
  probe.setProcessEnvironment(env);
  probe.setWorkingDirectory(elsewhere);
  probe.start(exe, {QStringLiteral("an-argument")});
  ASSERT_TRUE(probe.waitForFinished(10000));
  EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(probe.exitCode(), 0);

  QDeadlineTimer deadline(10000);
  while (log_lines(log).size() < 2 && !deadline.hasExpired()) QThread::msleep(10);
  const QStringList lines = log_lines(log);
  ASSERT_EQ(lines.size(), 2) << lines.join(QStringLiteral(" | ")).toStdString();
  EXPECT_EQ(lines[0], elsewhere + QStringLiteral("\t2"));
  EXPECT_EQ(lines[1], bin + QStringLiteral("\t1"));  // no arguments
}

// The one-window guard is given up before the new instance starts and taken
// back when it could not be started.
TEST(Restart, HandsTheInstanceGuardOver) {
  for (const bool started : {true, false}) {
    QStringList steps;
    kwillo::set_instance_handover({[&] { steps << QStringLiteral("release"); },
                                   [&] { steps << QStringLiteral("retake"); }});
    const kwillo::RestartHook before = kwillo::set_restart_for_tests([&] {
      steps << QStringLiteral("start");
      return started;
    });
    EXPECT_EQ(kwillo::restart_app(), started);
    const QStringList expected = started ? QStringList{QStringLiteral("release"), QStringLiteral("start")}
                                         : QStringList{QStringLiteral("release"), QStringLiteral("start"),
                                                       QStringLiteral("retake")};
    EXPECT_EQ(steps, expected);
    kwillo::set_restart_for_tests(before);
    kwillo::set_instance_handover({});
  }
}

}  // namespace
