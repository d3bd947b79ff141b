/*
 * Finds the program's folder by resolving the /proc/self/exe link.
 */
#include <QFileInfo>

#include "app/paths.h"

namespace kwillo {

QString executable_dir() {
  return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath();
}

}  // namespace kwillo
