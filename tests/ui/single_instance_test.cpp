// One window per data folder, and Qt's own texts in Chinese.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include "app/qt_translations.h"
#include "app/single_instance.h"

namespace kwillo {
namespace {

TEST(SingleInstance, SecondStartOnTheSameFolderAsksTheFirstToShow) {
  QTemporaryDir dir;
  SingleInstance first(dir.path());
  ASSERT_TRUE(first.acquire());
  QWidget window;
  window.showMinimized();
  first.set_window(&window);
  QSignalSpy asked(&first, &SingleInstance::activation_requested);

  SingleInstance second(dir.path() + QStringLiteral("/."));
  EXPECT_FALSE(second.acquire());
  EXPECT_TRUE(asked.wait(3000) || asked.count() == 1);
  EXPECT_FALSE(window.windowState() & Qt::WindowMinimized);
  EXPECT_TRUE(window.isVisible());

  // Another folder is another guard.
  QTemporaryDir other;
  SingleInstance elsewhere(other.path());
  EXPECT_TRUE(elsewhere.acquire());
}

TEST(SingleInstance, ReleasedOrStaleGuardIsTakenOver) {
  QTemporaryDir dir;
  {
    SingleInstance first(dir.path());
    ASSERT_TRUE(first.acquire());
    first.release();
    SingleInstance next(dir.path());
    EXPECT_TRUE(next.acquire());
  }

  // A lock whose owner died (a crash): the file names a process that is gone.
  SingleInstance probe(dir.path());
  QProcess gone;
  gone.start(QStringLiteral("true"), {});
  ASSERT_TRUE(gone.waitForStarted(5000));
  const qint64 dead_pid = gone.processId();
  ASSERT_TRUE(gone.waitForFinished(5000));
  QFile stale(probe.lock_path());
  ASSERT_TRUE(stale.open(QIODevice::WriteOnly | QIODevice::Truncate));
  stale.write(QByteArray::number(dead_pid) + "\nkwillo\n" + QSysInfo::machineHostName().toUtf8() + "\n");
  stale.close();
  EXPECT_TRUE(probe.acquire());
}

TEST(QtTranslations, StandardTextsAreChinese) {
  ASSERT_TRUE(install_qt_translations());
  // Qt's catalogue writes "撤消" for undo.
  EXPECT_TRUE(QCoreApplication::translate("QLineEdit", "&Undo").startsWith(QStringLiteral("撤")));
  EXPECT_TRUE(QCoreApplication::translate("QLineEdit", "Cu&t").contains(QStringLiteral("剪切")));
}

}  // namespace
}  // namespace kwillo
