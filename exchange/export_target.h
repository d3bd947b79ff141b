#pragma once

#include <QString>
#include <optional>

namespace kwillo {

// Why an export must not write to path, or no value when it may. An export
// replaces only a regular file or creates a new name: never a device, a pipe,
// a folder, the file behind one of the program's own standard streams (such
// as /dev/stdout), nor the program's own notes.db or settings.json.
std::optional<QString> refuse_export_target(const QString& path);

// Platform layer: path names the same file as the program's standard input,
// output or error.
bool is_standard_stream_file(const QString& path);

}  // namespace kwillo
