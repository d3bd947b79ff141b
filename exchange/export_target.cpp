/*
 * Answers why an export may not write to a path. The program's own files are ruled out first, by
 * identity and by resolved name, so their names stay refused even before they exist; only then
 * does a missing target pass.
 */
#include "exchange/export_target.h"

#include <QDir>
#include <QFileInfo>
#include <filesystem>
#include <system_error>

#include "app/paths.h"

namespace kwillo {
namespace {

std::filesystem::path fs_path(const QString& path) {
  const QByteArray utf8 = path.toUtf8();
  // char8_t makes the path constructor read UTF-8 instead of the platform's narrow encoding.
  return std::filesystem::path(
      std::u8string(reinterpret_cast<const char8_t*>(utf8.constData()), std::size_t(utf8.size())));
}

// The file the name ends at once links are followed, also when it does not
// exist yet: its folder's canonical path and its own name.
QString resolved_name(const QString& path) {
  QFileInfo info(path);
  // The bound ends a circle of links.
  for (int depth = 0; depth < 128 && info.isSymLink(); ++depth) info.setFile(info.symLinkTarget());
  const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
  return QDir::cleanPath((folder.isEmpty() ? info.absolutePath() : folder) + QLatin1Char('/') +
                         info.fileName());
}

bool is_own_file(const QString& path, const QString& own) {
  std::error_code ec;
  // Catches hard links and other spellings of an existing file; when it fails, as for a missing
  // file, the resolved names decide.
  if (std::filesystem::equivalent(fs_path(path), fs_path(own), ec) && !ec) return true;
  return resolved_name(path) == resolved_name(own);
}

}  // namespace

std::optional<QString> refuse_export_target(const QString& path) {
  const QString shown = QDir::toNativeSeparators(path);
  for (const QString& own : {DB_PATH(), SETTINGS_PATH()}) {
    if (is_own_file(path, own))
      return QStringLiteral("%1 是本程序自己的数据文件，不能作为导出文件").arg(shown);
  }
  std::error_code ec;
  const std::filesystem::file_status status = std::filesystem::status(fs_path(path), ec);
  // Comes before the ec test because a missing file can set ec as well.
  if (status.type() == std::filesystem::file_type::not_found) return std::nullopt;  // a new name
  if (ec || status.type() != std::filesystem::file_type::regular)
    return QStringLiteral("%1 不是普通文件，导出只写入普通文件或新文件").arg(shown);
  if (is_standard_stream_file(path))
    return QStringLiteral("%1 是本程序的标准输入或输出所在的文件，不能作为导出文件").arg(shown);
  return std::nullopt;
}

}  // namespace kwillo
