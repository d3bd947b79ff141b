#pragma once

#include <QString>
#include <optional>

namespace kwillo {

// Note bodies travel as the mobile client's HTML: one paragraph, line feeds as
// <br>. These two convert between that and the store's plain text.

// "<p>…</p>" with &, < and > escaped and every line feed as "<br>"; an empty
// body gives an empty string.
QString text_to_html(const std::optional<QString>& text);

// Line breaks from <br> and </p>, every other tag removed, character
// references decoded, white space stripped from both ends.
QString html_to_text(const std::optional<QString>& html);

// Decodes HTML character references the way an HTML parser does in text.
QString decode_html_references(const QString& text);

}  // namespace kwillo
