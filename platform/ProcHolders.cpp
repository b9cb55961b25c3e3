/*
 * Finds out whether a file is open elsewhere by walking the numbered folders of /proc. HeldOpen
 * goes through the processes, passing over its own, and asks Holds about each one; Holds compares
 * the device and inode behind each descriptor with those wanted. Both stop at the first match.
 */
#include "platform/ProcHolders.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace om::platform::proc {

namespace {

bool IsNumber(const char *s) {
  if (*s == '\0') return false;
  for (; *s != '\0'; ++s)
    if (*s < '0' || *s > '9') return false;
  return true;
}

// Whether one process's descriptors reach the file; false when they
// cannot be read (the process ended, or is not ours to look at).
bool Holds(int proc, const char *pid, dev_t dev, ino_t ino) {
  // Room for the longest entry name with its terminator, plus the three characters of "/fd".
  char dir[sizeof(dirent::d_name) + 4];
  std::snprintf(dir, sizeof dir, "%s/fd", pid);
  const int fds = ::openat(proc, dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fds < 0) return false;
  DIR *d = ::fdopendir(fds);
  if (d == nullptr) {
    ::close(fds);
    return false;
  }
  bool held = false;
  while (const dirent *e = ::readdir(d)) {
    struct stat st {};
    // With flags 0 fstatat follows the descriptor's link, so `st` describes the open file and not
    // the link.
    if (IsNumber(e->d_name) && ::fstatat(::dirfd(d), e->d_name, &st, 0) == 0 && st.st_dev == dev &&
        st.st_ino == ino) {
      held = true;
      break;
    }
  }
  ::closedir(d);
  return held;
}

}  // namespace

int HeldOpen(dev_t dev, ino_t ino) {
  const int proc = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (proc < 0) return -1;
  DIR *d = ::fdopendir(proc);
  if (d == nullptr) {
    // close may change errno, and the caller is promised the reason fdopendir failed.
    const int saved = errno;
    ::close(proc);
    errno = saved;
    return -1;
  }
  char self[16];
  std::snprintf(self, sizeof self, "%d", static_cast<int>(::getpid()));
  int held = 0;
  while (const dirent *e = ::readdir(d)) {
    if (!IsNumber(e->d_name) || __builtin_strcmp(e->d_name, self) == 0) continue;
    if (Holds(::dirfd(d), e->d_name, dev, ino)) {
      held = 1;
      break;
    }
  }
  ::closedir(d);
  return held;
}

}  // namespace om::platform::proc
