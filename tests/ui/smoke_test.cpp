// Starts the real program offscreen from a folder of its own and checks that
// it comes up and creates its database beside itself.
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

TEST(Smoke, ProgramStartsAndCreatesItsDatabase) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString exe = dir.filePath(QFileInfo(QStringLiteral(KWILLO_BINARY)).fileName());
  ASSERT_TRUE(QFile::copy(QStringLiteral(KWILLO_BINARY), exe));

  QProcess program;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  env.remove(QStringLiteral("APPDATA"));
  program.setProcessEnvironment(env);
  program.setWorkingDirectory(dir.path());
  program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  program.start(exe, {});
  ASSERT_TRUE(program.waitForStarted(10000));

  const QString db = dir.filePath(QStringLiteral("notes.db"));
  QDeadlineTimer deadline(15000);
  while (!QFile::exists(db) && !deadline.hasExpired() && program.state() == QProcess::Running)
    QTest::qWait(50);
  EXPECT_TRUE(QFile::exists(db));
  // Still up a few seconds later: waiting for an end that does not come.
  EXPECT_FALSE(program.waitForFinished(3000)) << "exited with " << program.exitCode();
  EXPECT_EQ(program.state(), QProcess::Running);

  // A second start on the same folder hands over to the first and ends.
  QProcess second;
  second.setProcessEnvironment(env);
  second.setWorkingDirectory(dir.path());
  second.start(exe, {});
  ASSERT_TRUE(second.waitForStarted(10000));
  EXPECT_TRUE(second.waitForFinished(10000));
  EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second.exitCode(), 0);
  EXPECT_EQ(program.state(), QProcess::Running);

  program.kill();
  program.waitForFinished(5000);
}

}  // namespace
