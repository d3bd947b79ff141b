/*
 * Tells whether a path names the very file open on standard input, output or error, by comparing
 * device and inode numbers rather than names.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>

#include "exchange/export_target.h"

namespace kwillo {

bool is_standard_stream_file(const QString& path) {
  struct stat target {};
  if (stat(QFile::encodeName(path).constData(), &target) != 0) return false;
  for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    struct stat stream {};
    if (fstat(fd, &stream) == 0 && stream.st_dev == target.st_dev && stream.st_ino == target.st_ino) return true;
  }
  return false;
}

}  // namespace kwillo
