#pragma once

#include <QString>

namespace kwillo {

// The data folder is the folder of the running executable, fixed on first use.
QString DATA_DIR();
QString DB_PATH();
QString SETTINGS_PATH();

// Read-only resources (icon.ico). Compiled into the program as Qt resources.
QString resource_dir();
QString resource_path(const QString& file_name);

// Seams: the companion program's --data-dir, and tests.
void set_data_dir(const QString& dir);
void set_resource_dir(const QString& dir);

// Platform layer: absolute folder of the running executable.
QString executable_dir();

}  // namespace kwillo
