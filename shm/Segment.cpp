// Finding, creating and removing the shared segment, and the process copy
// of its presentation record.
#include <cerrno>
#include <sys/shm.h>

#include "shm/LockedAccess.h"
#include "platform/Platform.h"

using om::PrintError;

extern "C" {

OMCGI_API ZntInfo zntinfo;

// No exclusive flag: a segment that another process created meanwhile is
// simply found. A new segment is zero-filled by the system.
OMCGI_API int wms_Init(void) {
  int id = om::platform::ShmGet(OM_WMS_SHM_KEY, 0, 0644);
  if (id != -1) return id;
  PrintError("get shm fail, try to create an shm");
  id = om::platform::ShmGet(OM_WMS_SHM_KEY, OM_WMS_SHM_SIZE, IPC_CREAT | 0644);
  if (id == -1) PrintError("init share memory fail, shmget");
  return id;
}

OMCGI_API int wms_final(int shmid) {
  if (shmid == 0) return 0;
  struct shmid_ds status;
  if (om::platform::ShmCtl(shmid, IPC_STAT, &status) == -1) {
    OM_SHM_REPORT("Check status fail", "shmctl");
    return 255;
  }
  if (om::platform::ShmCtl(shmid, IPC_RMID, nullptr) == -1) {
    OM_SHM_REPORT("Destroy Server fail", "shmctl");
    return 0;
  }
  return 1;
}

}  // extern "C"
