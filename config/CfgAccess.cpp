// Typed access to the configuration image by item id.
#include <cstring>

#include "OmCgi.h"
#include "config/CfgTable.h"

using om::config::TypeWidth;
using om::config::ValidId;

extern "C" {

OMCGI_API int find_cfg_info(int id, int field) {
  if (!ValidId(id) || cfg_info_table[id].id != id) return -1;
  const OmCfgInfo &e = cfg_info_table[id];
  switch (field) {
    case OM_CFG_FIELD_OFFSET: return e.offset;
    case OM_CFG_FIELD_LENGTH: return e.length;
    case OM_CFG_FIELD_TYPE: return e.type;
    case OM_CFG_FIELD_ID: return e.id;
    default: return -1;
  }
}

// Numbers are little-endian at unaligned offsets, so every access is a
// byte copy; the record's type is not looked at.
OMCGI_API int OmSysSetCfg(int id, OmCfgValue value) {
  if (!ValidId(id)) return -1;
  const OmCfgInfo &e = cfg_info_table[id];
  int n = TypeWidth(e.type);
  if (n == 0) {
    if (e.type < om::config::kTypeRaw || e.type > om::config::kTypeLongText) return -2;
    n = e.length;
  }
  std::memcpy(gOmSysCfg + e.offset, value.value, static_cast<size_t>(n));
  return 0;
}

OMCGI_API OmCfgValue OmSysGetCfg(int id) {
  OmCfgValue v;
  std::memset(&v, 0, sizeof v);
  if (!ValidId(id)) {
    v.type = -3;
    return v;
  }
  const OmCfgInfo &e = cfg_info_table[id];
  int n = TypeWidth(e.type);
  if (n == 0) {
    if (e.type < om::config::kTypeRaw || e.type > om::config::kTypeLongText) {
      v.type = -2;
      return v;
    }
    n = e.length;
  }
  v.type = e.type;
  std::memcpy(v.value, gOmSysCfg + e.offset, static_cast<size_t>(n));
  return v;
}

}  // extern "C"
