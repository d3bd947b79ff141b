#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

namespace kwillo {

// The one test of "set" for every ok, flag and time the service exchanges:
// true, a non-zero number, a non-empty string, array or object. Null, false,
// 0 and empty values are unset.
bool is_true_like(const nlohmann::json& value);
bool is_true_like(const nlohmann::ordered_json& value);

// The same for a member of an object; an absent key, or a value that is not an
// object, counts as unset.
bool is_true_like(const nlohmann::json& object, std::string_view key);
bool is_true_like(const nlohmann::ordered_json& object, std::string_view key);

}  // namespace kwillo
