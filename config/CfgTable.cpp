// The item table: where each configuration item lives in the image.
// It is a stored format: images already in flash are read with it, so no
// entry may move, grow, change type or be renumbered.
#include "OmCgi.h"
#include "config/CfgTable.h"

extern "C" {

unsigned char gOmSysCfg[OM_SYS_CFG_SIZE];

constexpr OmCfgInfo cfg_info_table[OM_CFG_ITEM_COUNT] = {
#define OM_ITEM(name, offset, length, type) {offset, length, type, name},
#include "config/CfgItems.def"
#undef OM_ITEM
};

}  // extern "C"

namespace om::config {

static_assert(sizeof cfg_info_table / sizeof cfg_info_table[0] == OM_CFG_ITEM_COUNT);

// The table is checked at compile time: ids equal indexes, every item lies
// inside the image, and text and number widths agree with the type codes.
consteval bool TableIsSound() {
  for (int i = 0; i < OM_CFG_ITEM_COUNT; ++i) {
    const OmCfgInfo &e = cfg_info_table[i];
    if (e.id != i || e.offset < 0 || e.length < 1 || e.length > 256 ||
        e.offset + e.length > OM_SYS_CFG_SIZE)
      return false;
    if (TypeWidth(e.type) != 0 && TypeWidth(e.type) != e.length) return false;
    if (e.type == 7 && e.length > 64) return false;
  }
  return true;
}
static_assert(TableIsSound());

}  // namespace om::config
