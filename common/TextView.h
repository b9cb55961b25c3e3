// Non-throwing slices of a std::string_view (substr() may throw, and the
// library is built without the C++ runtime).
#pragma once

#include <string_view>

namespace om {

// The first n bytes of s (all of s when it is shorter).
constexpr std::string_view Head(std::string_view s, std::size_t n) {
  return {s.data(), n < s.size() ? n : s.size()};
}

// What follows the first pos bytes of s (empty when there is nothing).
constexpr std::string_view After(std::string_view s, std::size_t pos) {
  return pos < s.size() ? std::string_view(s.data() + pos, s.size() - pos) : std::string_view();
}

}  // namespace om
