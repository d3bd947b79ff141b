#pragma once

namespace kwillo {

// Asks the system for system-wide DPI awareness before any window exists.
// Does nothing where there is no such call; every failure is ignored.
void make_process_dpi_aware();

}  // namespace kwillo
