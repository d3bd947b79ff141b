/*
 * Both builders push their bytes into a ByteSink, and write_file_streamed hands its callback one
 * backed by a QSaveFile, which replaces the target only at commit(). A refused block leaves the
 * builder as a WriteFailed exception, so the builders pass no error codes along, and each failure
 * caught ends as the returned text.
 */
#include "exchange/export_stream.h"

#include <QDir>
#include <QSaveFile>
#include <exception>
#include <stdexcept>

#include "exchange/backup_cipher.h"
#include "exchange/listing_text.h"

namespace kwillo {
namespace {

// Thrown through the building when the file refuses a block.
struct WriteFailed {
  QString reason;
};

class SaveFileSink : public ByteSink {
 public:
  explicit SaveFileSink(QSaveFile& file) : file_(file) {}
  void write(QByteArrayView bytes) override {
    // A short count is a failure too: going on would leave a gap in the file.
    if (file_.write(bytes.data(), bytes.size()) != bytes.size()) throw WriteFailed{file_.errorString()};
  }

 private:
  QSaveFile& file_;
};

QString describe(const QString& reason, const QString& path) {
  return reason + QStringLiteral(": ") + QDir::toNativeSeparators(path);
}

}  // namespace

void write_listing_file(const std::vector<Note>& notes, ByteSink& out, const QByteArray& line_break) {
  write_plain_text(notes, out, line_break);
}

void write_backup_file(const std::vector<Note>& notes, const QString& password, ByteSink& out) {
  // The backup seals the listing text with its LF line breaks on every platform.
  BackupSealer sealer(password, out);
  write_plain_text(notes, sealer);
  sealer.finish();
}

std::optional<QString> write_file_streamed(const QString& path, const std::function<void(ByteSink&)>& write) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return describe(file.errorString(), path);
  SaveFileSink sink(file);
  try {
    write(sink);
  } catch (const WriteFailed& failed) {
    file.cancelWriting();
    return describe(failed.reason, path);
  } catch (const std::exception& e) {
    file.cancelWriting();
    // A failure of the content, not of the file, so no path is appended.
    return QString::fromUtf8(e.what());
  }
  if (!file.commit()) return describe(file.errorString(), path);
  return std::nullopt;
}

}  // namespace kwillo
