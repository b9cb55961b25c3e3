// The hash of the lookup tables built for page output.
#pragma once

#include <cstdint>
#include <string_view>

namespace om::web {

// FNV-1a: keys come from the device's own tables and templates.
constexpr std::uint32_t KeyHash(std::string_view key) {
  std::uint32_t h = 2166136261u;
  for (const char c : key) {
    h ^= static_cast<unsigned char>(c);
    h *= 16777619u;
  }
  return h;
}

}  // namespace om::web
