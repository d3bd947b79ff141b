#include "app/migration.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "app/paths.h"

namespace kwillo {
namespace {

// The one environment variable the program reads.
QString appdata() { return qEnvironmentVariable("APPDATA"); }

QString normalised(const QString& path) { return QDir::cleanPath(QDir::fromNativeSeparators(path)); }

void copy_with_times(const QString& from, const QString& to) {
  const QFileInfo source(from);
  // Taken before the copy reads the file, which may move its access time.
  const QDateTime modified = source.lastModified();
  const QDateTime accessed = source.lastRead();
  // QFile::copy writes through a temporary file and never replaces a file.
  if (!QFile::copy(from, to)) return;
  QFile copy(to);
  if (!copy.open(QIODevice::ReadWrite)) return;
  copy.setFileTime(modified, QFileDevice::FileModificationTime);
  copy.setFileTime(accessed, QFileDevice::FileAccessTime);
}

}  // namespace

QString old_data_dir() {
  const QString base = appdata();
  if (base.isEmpty()) return {};
  return normalised(base + QStringLiteral("/Kwillo"));
}

void migrate_old_data() {
  const QString old_dir = old_data_dir();
  if (old_dir.isEmpty()) return;
  const QString data_dir = normalised(DATA_DIR());
  if (old_dir == data_dir) return;
  for (const QString& name : {QStringLiteral("notes.db"), QStringLiteral("settings.json")}) {
    const QString from = old_dir + QLatin1Char('/') + name;
    const QString to = data_dir + QLatin1Char('/') + name;
    if (!QFileInfo(from).isFile() || QFileInfo::exists(to)) continue;
    QDir().mkpath(data_dir);
    copy_with_times(from, to);
  }
}

}  // namespace kwillo
