#include "flash/CacheFile.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include "OmCgi.h"
#include "platform/Platform.h"

namespace om::flash {

Fd OpenCacheFile(int flags) {
  // O_NONBLOCK keeps a FIFO planted at the path from blocking the open.
  Fd fd(platform::Open(scfgdndf, flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0700));
  if (!fd.ok()) return fd;
  struct stat st {};
  if (fstat(fd.get(), &st) != 0) return Fd();
  if (!S_ISREG(st.st_mode)) {
    fd.Reset();
    errno = EINVAL;
    return fd;
  }
  const int fl = fcntl(fd.get(), F_GETFL);
  if (fl < 0 || fcntl(fd.get(), F_SETFL, fl & ~O_NONBLOCK) != 0) return Fd();
  return fd;
}

bool TryExclusiveLock(int fd) { return lockf(fd, F_TLOCK, 0) == 0; }

void Unlock(int fd) { lockf(fd, F_ULOCK, 0); }

static struct flock WholeFile(short type) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 0;
  return fl;
}

bool LockedByOther(int fd) {
  struct flock fl = WholeFile(F_WRLCK);
  if (fcntl(fd, F_GETLK, &fl) != 0) return true;
  return fl.l_type != F_UNLCK;
}

bool TrySharedLock(int fd) {
  struct flock fl = WholeFile(F_RDLCK);
  return fcntl(fd, F_SETLK, &fl) == 0;
}

void BackOff() {
  struct timeval tv {};
  platform::GetTimeOfDay(&tv);
  std::srand(static_cast<unsigned>(tv.tv_usec));
  platform::SleepSeconds(static_cast<unsigned>(std::rand() % 4 + 1));
}

}  // namespace om::flash
