#pragma once

#include <functional>

#include <QtGlobal>

namespace kwillo {

// Current time in whole milliseconds since the epoch. Everything that stamps
// or compares times reads it here, so tests can fix it.
qint64 now_ms();

// Tests: replace the clock; an empty function restores the system clock.
void set_clock(std::function<qint64()> clock);

}  // namespace kwillo
