#pragma once

#include <QString>

namespace kwillo {

// Whether password opens a note locked with locked_hash. The hash is compared
// without regard to letter case: the editor writes lower-case digits, but a
// listing text may carry upper-case ones, and those notes must open too.
bool lock_hash_matches(const QString& password, const QString& locked_hash);

}  // namespace kwillo
