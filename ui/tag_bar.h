#pragma once

class QScrollArea;

namespace kwillo {

// The mouse wheel over a bar that scrolls only sideways moves it sideways
// (a wheel turns vertically, and the bar has no vertical range).
void scroll_sideways_on_wheel(QScrollArea* area);

}  // namespace kwillo
