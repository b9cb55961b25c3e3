// Writing one item from a plain value, the way both factory resets and the
// refresh do it: every write builds a whole record and goes through
// OmSysSetCfg, so the item table alone decides width and length.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>

#include "OmCgi.h"

namespace om::config {

// A number in the item's width, little-endian: the item keeps the low
// bytes, so -1 in a 1-byte item is 255 and a 16-bit value widens unsigned.
inline int WriteNumber(int id, uint32_t number) {
  OmCfgValue rec{};
  for (int i = 0; i < 4; ++i, number >>= 8) rec.value[i] = static_cast<unsigned char>(number);
  return OmSysSetCfg(id, rec);
}

// A text followed by zero bytes; OmSysSetCfg cuts it to the item's length.
// The text is copied, never used as a format.
inline int WriteText(int id, const char *text) {
  OmCfgValue rec{};
  std::memcpy(rec.value, text, strnlen(text, sizeof rec.value));
  return OmSysSetCfg(id, rec);
}

inline int WriteBytes(int id, std::span<const uint8_t> bytes) {
  OmCfgValue rec{};
  std::memcpy(rec.value, bytes.data(), std::min(bytes.size(), sizeof rec.value));
  return OmSysSetCfg(id, rec);
}

// Dotted-order octets to the packed form: first octet most significant.
constexpr uint32_t PackIpv4(const uint8_t (&octets)[4]) {
  return uint32_t{octets[0]} << 24 | uint32_t{octets[1]} << 16 | uint32_t{octets[2]} << 8 | octets[3];
}

}  // namespace om::config
