// The flash layer's process-wide state that callers see: the geometry of
// the partition asked last, the streaming erase's position, and the paths
// of the operations' nodes and of the cache file.
#include <mtd/mtd-user.h>

#include "OmCgi.h"

extern "C" {

OMCGI_API struct mtd_info_user meminfo;
OMCGI_API struct erase_info_user einfo;
OMCGI_API int flash_percentage;
OMCGI_API char sromfsdnd[14] = "/tmp/romfsdnd";
OMCGI_API char scfgdnd[13] = "/tmp/scfgdnd";
OMCGI_API char lddnd[11] = "/tmp/lddnd";
OMCGI_API char scfgdndf[14] = "/tmp/scfgdndf";

}  // extern "C"
