/*
 * Takes the folder from the full path of the process's own executable, named by null.
 */
#include <windows.h>

#include <QFileInfo>

#include "app/paths.h"

namespace kwillo {

QString executable_dir() {
  wchar_t buffer[32768];
  DWORD n = GetModuleFileNameW(nullptr, buffer, DWORD(std::size(buffer)));
  return QFileInfo(QString::fromWCharArray(buffer, int(n))).absolutePath();
}

}  // namespace kwillo
