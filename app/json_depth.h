#pragma once

#include <string_view>

namespace kwillo {

// True when the arrays and objects of JSON text nest no deeper than limit
// (brackets inside strings do not count). Checked before parsing text from
// outside: copying or destroying a parsed tree recurses once per level, so a
// document nested a hundred thousand deep would overflow the stack.
bool json_nesting_within(std::string_view text, int limit);

// Deeper than anything the program or its peers write.
inline constexpr int JSON_MAX_DEPTH = 64;

}  // namespace kwillo
