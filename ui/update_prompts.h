#pragma once

class QWidget;

namespace kwillo {

// The manual update check: asks the update host on the calling (UI) thread,
// which waits for the reply or the time-out, then always answers in a box
// whose parent is the given window.
void check_update_manually(QWidget* parent);

}  // namespace kwillo
