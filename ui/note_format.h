#pragma once

#include <QString>

// format_time and card_text: the card's texts, shared with the companion.
#include "exchange/note_text.h"

namespace kwillo {

// One of TAG_PALETTE, the same for the same tag text.
QString tag_color(const QString& tag);

}  // namespace kwillo
