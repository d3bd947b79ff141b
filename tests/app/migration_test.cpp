/*
 * Runs migrate_old_data on real files in two temporary folders, one standing in for APPDATA and
 * one for the data folder. Each migration test lays out old files, migrates, then compares
 * contents, file times or folder listings. Together they require that each file is handled on its
 * own, that existing files win and that the old folder stays as it was. APPDATA belongs to the
 * whole process, so the fixture sets it before each test and clears it afterwards.
 */
#include "app/migration.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "app/paths.h"
#include "tests/support/test_support.h"

namespace kwillo {
namespace {

using test::read_file;
using test::write_file;

// An old folder below a fake APPDATA and an empty data folder.
class MigrationTest : public ::testing::Test {
 protected:
  // The temporary folders are members, so they exist before this body asks for their paths.
  MigrationTest() {
    QDir().mkpath(old_dir());
    qputenv("APPDATA", appdata.path().toUtf8());
  }
  ~MigrationTest() override { qunsetenv("APPDATA"); }

  QString old_dir() const { return appdata.filePath(QStringLiteral("Kwillo")); }
  QString old_file(const QString& name) const { return old_dir() + QLatin1Char('/') + name; }

  // An old file with times well in the past, so a copy made now would differ.
  void make_old_file(const QString& name, const QByteArray& bytes, const QDateTime& modified,
                     const QDateTime& accessed) {
    // Written before the times are set, since writing would move the modification time again.
    // setFileTime needs the file open.
    write_file(old_file(name), bytes);
    QFile f(old_file(name));
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(modified, QFileDevice::FileModificationTime));
    ASSERT_TRUE(f.setFileTime(accessed, QFileDevice::FileAccessTime));
  }

  QTemporaryDir appdata;
  test::TempDataDir data;
  // Four different times, so a mix-up between the files or between modified and accessed shows.
  // The odd milliseconds, 123 and 456, reveal a copy that keeps only whole seconds.
  const QDateTime db_modified = QDateTime::fromMSecsSinceEpoch(1600000000123);
  const QDateTime db_accessed = QDateTime::fromMSecsSinceEpoch(1600000500456);
  const QDateTime json_modified = QDateTime::fromMSecsSinceEpoch(1500000000000);
  const QDateTime json_accessed = QDateTime::fromMSecsSinceEpoch(1500000100000);
};

TEST_F(MigrationTest, CopiesBothFilesWithTheirTimesAndLeavesTheOldOnes) {
  make_old_file(QStringLiteral("notes.db"), "sqlite bytes", db_modified, db_accessed);
  make_old_file(QStringLiteral("settings.json"), "{\"appearance\": \"dark\"}", json_modified, json_accessed);
  // A third file that must stay behind: it may not appear in the data folder, and the old folder
  // must still count three at the end.
  write_file(old_file(QStringLiteral("other.txt")), "not ours");

  migrate_old_data();

  // Times first: reading the copies may move their access times.
  EXPECT_EQ(QFileInfo(DB_PATH()).lastModified(), db_modified);
  EXPECT_EQ(QFileInfo(DB_PATH()).lastRead(), db_accessed);
  EXPECT_EQ(QFileInfo(SETTINGS_PATH()).lastModified(), json_modified);
  EXPECT_EQ(QFileInfo(SETTINGS_PATH()).lastRead(), json_accessed);
  EXPECT_EQ(read_file(DB_PATH()), QByteArray("sqlite bytes"));
  EXPECT_EQ(read_file(SETTINGS_PATH()), QByteArray("{\"appearance\": \"dark\"}"));
  EXPECT_FALSE(QFile::exists(data.file(QStringLiteral("other.txt"))));

  EXPECT_EQ(read_file(old_file(QStringLiteral("notes.db"))), QByteArray("sqlite bytes"));
  EXPECT_EQ(QFileInfo(old_file(QStringLiteral("notes.db"))).lastModified(), db_modified);
  EXPECT_EQ(QDir(old_dir()).entryList(QDir::Files).size(), 3);
}

TEST_F(MigrationTest, ExistingFilesInTheDataFolderAreKept) {
  make_old_file(QStringLiteral("notes.db"), "old db", db_modified, db_accessed);
  make_old_file(QStringLiteral("settings.json"), "old settings", json_modified, json_accessed);
  // Only settings.json exists beforehand, so one run covers both the kept file and the copied one.
  write_file(SETTINGS_PATH(), "new settings");

  migrate_old_data();

  EXPECT_EQ(read_file(SETTINGS_PATH()), QByteArray("new settings"));
  EXPECT_EQ(read_file(DB_PATH()), QByteArray("old db"));  // each file on its own
}

TEST_F(MigrationTest, NothingIsCopiedWithoutAppdata) {
  make_old_file(QStringLiteral("notes.db"), "old db", db_modified, db_accessed);
  // A missing variable and an empty one must act alike: no old folder and nothing copied. The
  // message after the last check tells which pass failed.
  for (const bool set_empty : {false, true}) {
    if (set_empty) {
      qputenv("APPDATA", "");
    } else {
      qunsetenv("APPDATA");
    }
    EXPECT_EQ(old_data_dir(), QString());
    migrate_old_data();
    EXPECT_TRUE(QDir(data.path()).isEmpty()) << set_empty;
  }
}

TEST_F(MigrationTest, OldFolderIsNormalisedWithItsLetterCase) {
  // These folders need not exist, as only the path text is compared. In the last case "x/.."
  // cancels out, leaving /home/u/AppData, to which Kwillo is added.
  const struct {
    QString appdata;
    QString expected;
  } cases[] = {
      {QStringLiteral("/home/u/AppData/Roaming"), QStringLiteral("/home/u/AppData/Roaming/Kwillo")},
      {QStringLiteral("/home/u//AppData/./Roaming/"), QStringLiteral("/home/u/AppData/Roaming/Kwillo")},
      {QStringLiteral("/home/u/x/../AppData"), QStringLiteral("/home/u/AppData/Kwillo")},
  };
  for (const auto& c : cases) {
    qputenv("APPDATA", c.appdata.toUtf8());
    EXPECT_EQ(old_data_dir(), c.expected) << c.appdata.toStdString();
  }
}

TEST_F(MigrationTest, ProgramInsideTheOldFolderCopiesNothing) {
  // The data folder is the old folder, reached through a roundabout APPDATA.
  make_old_file(QStringLiteral("settings.json"), "same", json_modified, json_accessed);
  set_data_dir(old_dir());
  qputenv("APPDATA", (appdata.path() + QStringLiteral("/sub/..//.")).toUtf8());
  // Makes sure the setup works: "/sub/..//." must clean up to the same folder the data folder
  // names, or the test would prove nothing about migrating a folder onto itself.
  ASSERT_EQ(old_data_dir(), QDir::cleanPath(DATA_DIR()));

  migrate_old_data();

  EXPECT_EQ(QDir(old_dir()).entryList(QDir::Files), QStringList{QStringLiteral("settings.json")});
  // The file was dated to 2017, so rewriting it in place would show as a fresh time.
  EXPECT_EQ(QFileInfo(old_file(QStringLiteral("settings.json"))).lastModified(), json_modified);
}

TEST_F(MigrationTest, FailedCopyIsIgnoredAndTheNextFileIsTried) {
  // notes.db cannot be copied: a folder of that name stands in the old folder.
  ASSERT_TRUE(QDir().mkdir(old_file(QStringLiteral("notes.db"))));
  make_old_file(QStringLiteral("settings.json"), "old settings", json_modified, json_accessed);

  migrate_old_data();

  // exists() is also true for folders, so this rules out a notes.db folder being created in the
  // data folder as well.
  EXPECT_FALSE(QFileInfo::exists(DB_PATH()));
  EXPECT_EQ(read_file(SETTINGS_PATH()), QByteArray("old settings"));
}

}  // namespace
}  // namespace kwillo
