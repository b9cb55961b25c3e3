// Internal helpers around the item table.
#pragma once

#include <cstddef>
#include <span>

#include "OmCgi.h"

namespace om::config {

enum : int { kTypeRaw = 6, kTypeText = 7, kTypeLongText = 8 };

// Width in bytes of a number type (0 to 5); 0 for the byte-string types.
constexpr int TypeWidth(int type) {
  switch (type) {
    case 0: case 1: return 1;
    case 2: case 3: return 2;
    case 4: case 5: return 4;
    default: return 0;
  }
}

constexpr bool ValidId(int id) { return id >= 0 && id < OM_CFG_ITEM_COUNT; }

// Whether the library can read images laid out by `table`: ids equal
// indexes, every item lies inside the image, type codes are 0 to 8, number
// widths agree with the types and a type-7 text holds at most 64 bytes.
// The item table is checked with it at compile time.
constexpr bool TableIsSound(std::span<const OmCfgInfo> table) {
  for (size_t i = 0; i < table.size(); ++i) {
    const OmCfgInfo &e = table[i];
    if (e.id != static_cast<int>(i) || e.offset < 0 || e.length < 1 || e.length > 256 ||
        e.offset + e.length > OM_SYS_CFG_SIZE)
      return false;
    if (e.type < 0 || e.type > 8) return false;
    if (TypeWidth(e.type) != 0 && TypeWidth(e.type) != e.length) return false;
    if (e.type == 7 && e.length > 64) return false;
  }
  return true;
}

}  // namespace om::config
