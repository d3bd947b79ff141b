/*
 * Keeps the data and resource folders in one mutex-guarded state and builds file paths from them.
 */
#include "app/paths.h"

#include <mutex>

#include <QDir>

namespace kwillo {
namespace {

struct Paths {
  std::mutex mutex;
  QString data_dir;
  QString resource_dir = QStringLiteral(":/kwillo");
};

Paths& paths() {
  static Paths p;
  return p;
}

}  // namespace

QString DATA_DIR() {
  Paths& p = paths();
  std::lock_guard lock(p.mutex);
  // Empty means not fixed yet; a folder given earlier to set_data_dir is kept.
  if (p.data_dir.isEmpty()) p.data_dir = QDir::cleanPath(executable_dir());
  return p.data_dir;
}

QString DB_PATH() { return QDir(DATA_DIR()).filePath(QStringLiteral("notes.db")); }

QString SETTINGS_PATH() { return QDir(DATA_DIR()).filePath(QStringLiteral("settings.json")); }

QString resource_dir() {
  Paths& p = paths();
  std::lock_guard lock(p.mutex);
  return p.resource_dir;
}

QString resource_path(const QString& file_name) {
  return resource_dir() + QLatin1Char('/') + file_name;
}

void set_data_dir(const QString& dir) {
  Paths& p = paths();
  std::lock_guard lock(p.mutex);
  // Made absolute now, so a later change of working directory cannot move the data: "x/../data"
  // set from /home becomes /home/data.
  p.data_dir = QDir::cleanPath(QDir(dir).absolutePath());
}

void set_resource_dir(const QString& dir) {
  Paths& p = paths();
  std::lock_guard lock(p.mutex);
  p.resource_dir = dir;
}

}  // namespace kwillo
