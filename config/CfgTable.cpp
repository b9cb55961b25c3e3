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
static_assert(TableIsSound(cfg_info_table));

}  // namespace om::config
