/*
 * Reduces a JSON value to set or unset by switching on its stored type, with one template body
 * serving both the sorted and the insertion-ordered JSON classes; the member form looks the key up
 * first and then applies the same test.
 */
#include "cloud/true_like.h"

#include <cstdint>
#include <string>

namespace kwillo {
namespace {

template <typename Json>
bool true_like(const Json& v) {
  using T = nlohmann::json::value_t;
  switch (v.type()) {
    case T::boolean:
      return v.template get<bool>();
    case T::number_integer:
      return v.template get<std::int64_t>() != 0;
    case T::number_unsigned:
      return v.template get<std::uint64_t>() != 0;
    case T::number_float:
      // NaN differs from 0.0 and so counts as set, while -0.0 equals it and is unset.
      return v.template get<double>() != 0.0;
    case T::string:
      // Only the length counts, so the texts "0" and "false" are both set; the reference avoids
      // copying the string.
      return !v.template get_ref<const typename Json::string_t&>().empty();
    case T::array:
    case T::object:
      // Elements are not examined: [0] is set although 0 alone is not.
      return !v.empty();
    case T::binary:
      return !v.get_binary().empty();
    case T::null:
    case T::discarded:
      break;
  }
  return false;
}

template <typename Json>
bool member_true_like(const Json& object, std::string_view key) {
  if (!object.is_object()) return false;
  const auto it = object.find(std::string(key));
  return it != object.end() && true_like(*it);
}

}  // namespace

bool is_true_like(const nlohmann::json& value) { return true_like(value); }
bool is_true_like(const nlohmann::ordered_json& value) { return true_like(value); }
bool is_true_like(const nlohmann::json& object, std::string_view key) {
  return member_true_like(object, key);
}
bool is_true_like(const nlohmann::ordered_json& object, std::string_view key) {
  return member_true_like(object, key);
}

}  // namespace kwillo
