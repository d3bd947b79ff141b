#pragma once

#include <QStringList>

namespace kwillo::cli {

// Runs one command line (without the program name) and returns the exit
// status: 0 success, 1 refused input or failed operation, 2 usage error.
int run(const QStringList& words);

}  // namespace kwillo::cli
