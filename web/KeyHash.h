// The hash of the lookup tables built for page output.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

namespace om::web {

namespace detail {

inline std::uint64_t Load64(const char *p) {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline std::uint32_t Load32(const char *p) {
  std::uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline std::uint64_t Mix(std::uint64_t a, std::uint64_t b) {
  std::uint64_t x = a ^ (b * 0x9e3779b97f4a7c15ull);
  x ^= x >> 32;
  x *= 0xd6e8feb86659fd93ull;
  return x ^ (x >> 32);
}

}  // namespace detail

// A word at a time, never past the key's end: keys come from the device's
// own tables and templates, so no defence against chosen collisions.
inline std::uint32_t KeyHash(std::string_view key) {
  const char *p = key.data();
  const std::size_t n = key.size();
  std::uint64_t a, b;
  if (n >= 8) {
    std::uint64_t acc = n;
    std::size_t i = 0;
    for (; n - i > 16; i += 16) acc = detail::Mix(detail::Load64(p + i) ^ acc, detail::Load64(p + i + 8));
    // The last 16 bytes (or all 8 to 15), overlapping what was mixed.
    a = detail::Load64(p + (n >= 16 ? n - 16 : 0)) ^ acc;
    b = detail::Load64(p + n - 8);
  } else if (n >= 4) {
    a = detail::Load32(p);
    b = detail::Load32(p + n - 4) | static_cast<std::uint64_t>(n) << 32;
  } else if (n > 0) {
    a = static_cast<unsigned char>(p[0]) | static_cast<unsigned>(static_cast<unsigned char>(p[n / 2])) << 8 |
        static_cast<unsigned>(static_cast<unsigned char>(p[n - 1])) << 16;
    b = n;
  } else {
    a = b = 0;
  }
  return static_cast<std::uint32_t>(detail::Mix(a, b ^ 0x8ebc6af09c88c6e3ull));
}

}  // namespace om::web
