#pragma once

#include <QString>

namespace kwillo {

// Folder where earlier versions kept their data: APPDATA joined with "Kwillo",
// normalised (separators unified, "." and ".." resolved, letter case kept).
// Empty when APPDATA is unset or empty.
QString old_data_dir();

// Copies notes.db and then settings.json from old_data_dir() into DATA_DIR()
// when the data folder lacks them, with their modification and access times.
// Failures are ignored; the old folder is never changed.
void migrate_old_data();

}  // namespace kwillo
