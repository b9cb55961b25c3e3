/* The exported headers compile as strict C99 and their records keep their
 * sizes there too. */
#include "OmCgi.h"
#include "OmCgi.h" /* include guard */

OMCGI_STATIC_ASSERT(sizeof(OmCfgValue) == 260, "OmCfgValue");
OMCGI_STATIC_ASSERT(sizeof(gOmSysCfg) == 8192, "gOmSysCfg");
OMCGI_STATIC_ASSERT(sizeof(flashcache) == 8192, "flashcache");
OMCGI_STATIC_ASSERT(sizeof(sromfsdnd) == 14 && sizeof(scfgdnd) == 13 && sizeof(lddnd) == 11 &&
                        sizeof(scfgdndf) == 14,
                    "node paths");
OMCGI_STATIC_ASSERT(CFG_IP_ADDRESS == 20 && OM_CFG_ITEM_COUNT == 201, "item ids");

int omcgi_header_c99_check(void) {
  OmCfgValue v = OmSysGetCfg(CFG_IP_ADDRESS);
  return v.type + find_cfg_info(CFG_MODEL, OM_CFG_FIELD_OFFSET);
}
