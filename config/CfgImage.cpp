// The configuration image in memory (gOmSysCfg, config/CfgTable.cpp) and
// the flash: loading it and storing it go through the flash layer's
// buffer calls, which know nothing of this image.
#include "OmCgi.h"

extern "C" {

OMCGI_API int OmSysCfgInit(void) {
  OmSysCfgReadFlash(gOmSysCfg, OM_SYS_CFG_SIZE);
  return 0;
}

OMCGI_API int OmSysCfgStore(void) { return OmSysCfgSave2Flash(gOmSysCfg, OM_SYS_CFG_SIZE); }

}  // extern "C"
