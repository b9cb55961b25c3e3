// The access sequence of every accessor. SHM_LOCK only pins the pages; it
// excludes no other process, and the daemon takes no other lock either.
#include "shm/LockedAccess.h"
#include "platform/Platform.h"

#include <cerrno>
#include <cstdio>
#include <sys/shm.h>

namespace om::shm {

void ReportError(int line, const char *message, const char *prefix) {
  const int saved = errno;
  std::fprintf(stderr, "[%s]<<ERR: %s %d>>", "[wms_info]", "wms_shm", line);
  std::printf("%s\n", message);
  // The three outputs must come out in this order even when stdout is a pipe.
  std::fflush(stdout);
  errno = saved;
  PrintError(prefix);
}

int LockedAccess(int shmid, CopyFn copy, void *context, const Family &family) {
  struct shmid_ds status;
  if (om::platform::ShmCtl(shmid, IPC_STAT, &status) == -1) {
    OM_SHM_REPORT("Check status fail", "shmctl");
    return family.status;
  }
  // A segment under the key that is smaller than the block (left by some
  // other program) would have the copy run past its end.
  if (status.shm_segsz < OM_WMS_SHM_SIZE) {
    errno = EINVAL;
    OM_SHM_REPORT("Check status fail", "shmctl");
    return family.status;
  }
  if (om::platform::ShmCtl(shmid, SHM_LOCK, nullptr) == -1) {
    OM_SHM_REPORT("LOCK fail", "shmctl");
    return family.lock;
  }
  void *const at = om::platform::ShmAt(shmid, nullptr, 0);
  if (at == reinterpret_cast<void *>(-1)) {
    const int saved = errno;
    om::platform::ShmCtl(shmid, SHM_UNLOCK, nullptr);  // leave the segment as we found it
    errno = saved;
    OM_SHM_REPORT("Attach fail", "shmat");
    return family.lock;
  }
  copy(Block{static_cast<unsigned char *>(at), OM_WMS_SHM_SIZE}, context);
  if (om::platform::ShmCtl(shmid, SHM_UNLOCK, nullptr) == -1) {
    // Returned at once: the attachment ends with the process.
    OM_SHM_REPORT("UnLock fail", "shmctl");
    return family.unlock;
  }
  if (om::platform::ShmDt(at) == -1) {
    OM_SHM_REPORT("Detach fail", "shmdt");
    return family.detach;
  }
  return 1;
}

}  // namespace om::shm
