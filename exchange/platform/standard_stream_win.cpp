/*
 * Decides whether a path leads to a file that standard input, output or error is redirected to, by
 * opening the path and comparing file identities.
 */
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <QDir>

#include "exchange/export_target.h"

namespace kwillo {

// Same volume and file index as the file behind one of the standard handles.
bool is_standard_stream_file(const QString& path) {
  const std::wstring name = QDir::toNativeSeparators(path).toStdWString();
  // Access 0 asks for metadata only, full sharing lets this open coexist with other handles, and
  // backup semantics lets directories open too.
  const HANDLE file = CreateFileW(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION target = {};
  const bool known = GetFileInformationByHandle(file, &target) != 0;
  CloseHandle(file);
  if (!known) return false;
  for (const DWORD which : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
    const HANDLE stream = GetStdHandle(which);
    BY_HANDLE_FILE_INFORMATION info = {};
    // Consoles and pipes have no file index to compare, so just disk handles go on.
    if (stream == nullptr || stream == INVALID_HANDLE_VALUE || GetFileType(stream) != FILE_TYPE_DISK) continue;
    if (GetFileInformationByHandle(stream, &info) && info.dwVolumeSerialNumber == target.dwVolumeSerialNumber &&
        info.nFileIndexHigh == target.nFileIndexHigh && info.nFileIndexLow == target.nFileIndexLow)
      return true;
  }
  return false;
}

}  // namespace kwillo
