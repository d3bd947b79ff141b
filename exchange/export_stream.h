#pragma once

// The export forms written to a sink as they are built, and the atomic file
// write that takes them: a large export holds no whole extra copy of its text.

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

#include "exchange/byte_sink.h"
#include "store/note.h"

namespace kwillo {

// The bytes of listing_file_bytes and backup_file_bytes, written to out.
void write_listing_file(const std::vector<Note>& notes, ByteSink& out, const QByteArray& line_break);
void write_backup_file(const std::vector<Note>& notes, const QString& password, ByteSink& out);

// write_file_atomically for content written in pieces: the target is
// replaced only when everything was written; on failure the failure's own
// description (a failing write stops the building at once).
std::optional<QString> write_file_streamed(const QString& path, const std::function<void(ByteSink&)>& write);

}  // namespace kwillo
