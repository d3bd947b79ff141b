#include "app/platform/dpi.h"

namespace kwillo {

// Other systems scale without being asked.
void make_process_dpi_aware() {}

}  // namespace kwillo
