// Internal helpers around the item table.
#pragma once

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

}  // namespace om::config
