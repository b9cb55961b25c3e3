// Host build: flushes that fuzzing and stress runs may skip, and unnamed
// files that a test may take away to reach the path of a file system
// without them.
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include "OmCgiHost.h"
#include "platform/Platform.h"
#include "platform/host/HostRoot.h"

namespace {
bool gFlushWaits = true;
bool gUnnamedFiles = true;
}  // namespace

namespace om::host {
bool UnnamedFiles() { return gUnnamedFiles; }

int Flush(int fd) {
  if (gFlushWaits) return ::fsync(fd);
  // Still a call on the descriptor, so that a bad one fails as fsync would.
  return ::fcntl(fd, F_GETFD) < 0 ? -1 : 0;
}

int LinkUnnamed(int fd, const char *path) {
  char real[PATH_MAX];
  if (!platform::ResolvePath(path, real, sizeof real)) return -1;
  char self[32];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
  return ::linkat(AT_FDCWD, self, AT_FDCWD, real, AT_SYMLINK_FOLLOW);
}

}  // namespace om::host

extern "C" {
void OmHostSetFlush(int wait) { gFlushWaits = wait != 0; }
void OmHostSetUnnamedFiles(int supported) { gUnnamedFiles = supported != 0; }
}
