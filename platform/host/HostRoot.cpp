// Host build: absolute paths of the library live under a sandbox root, so
// that a development machine's own /tmp, /etc and /var are never touched.
#include "platform/host/HostRoot.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include "OmCgiHost.h"
#include "platform/Platform.h"

namespace om::host {
namespace {

// Keeps the sandbox root and puts it in front of absolute paths just before the real call is made.
// The path entries below resolve into a local buffer and fail with ENAMETOOLONG, without touching
// the file system, when the result does not fit. OmHostSetRoot creates the directories under the
// new root before it replaces gRoot, so a failure leaves the old root in force. gRoot has no lock,
// so it must not change while another thread resolves a path.
char gRoot[PATH_MAX] = OMCGI_HOST_ROOT;

// Cuts the copy at each slash in turn: "/a/b" makes "/a", then "/a/b". The scan starts at the
// second character, so the path must not be empty and a leading slash is not cut to nothing.
int MakeDirs(const char *path) {
  char buf[PATH_MAX];
  if (std::snprintf(buf, sizeof buf, "%s", path) >= static_cast<int>(sizeof buf)) {
    errno = ENAMETOOLONG;
    return -1;
  }
  for (char *p = buf + 1;; ++p) {
    if (*p == '/' || *p == '\0') {
      const char saved = *p;
      *p = '\0';
      // A directory that is already there is no failure, so the same root can be set again.
      if (::mkdir(buf, 0755) != 0 && errno != EEXIST) return -1;
      if (saved == '\0') break;
      *p = saved;
    }
  }
  return 0;
}

}  // namespace

// With no root built in and none set, the one that OMCGI_HOST_ROOT names
// (as the pages of a host build take it), made as OmHostSetRoot makes it.
// Without any, Root() is empty and no path resolves: an absolute path
// must never reach the development machine's own /tmp, /etc or /var.
const char *Root() {
  if (gRoot[0] == '\0') {
    const char *env = std::getenv("OMCGI_HOST_ROOT");
    if (env != nullptr && env[0] == '/') {
      const int saved = errno;
      OmHostSetRoot(env);
      errno = saved;
    }
  }
  return gRoot;
}

bool SimFilePath(int index, const char *ext, char *out, std::size_t size) {
  if (Root()[0] == '\0') {
    errno = ENOENT;
    return false;
  }
  const int n = std::snprintf(out, size, "%s/mtd/mtd%d.%s", gRoot, index, ext);
  if (n < 0 || static_cast<std::size_t>(n) >= size) {
    errno = ENAMETOOLONG;
    return false;
  }
  return true;
}

}  // namespace om::host

namespace om::platform {

bool ResolvePath(const char *path, char *out, std::size_t size) {
  const char *root = path[0] == '/' ? host::Root() : "";
  if (path[0] == '/' && root[0] == '\0') {
    errno = ENOENT;  // no simulated device to resolve it in
    return false;
  }
  const int n = std::snprintf(out, size, "%s%s", root, path);
  if (n < 0 || static_cast<std::size_t>(n) >= size) {
    errno = ENAMETOOLONG;
    return false;
  }
  return true;
}

}  // namespace om::platform

// The path entries of the host's table (see HostTable.cpp).
namespace om::host {

using platform::ResolvePath;

int Open(const char *path, int flags, mode_t mode) {
  // The whole mask is compared because O_TMPFILE contains the bit of O_DIRECTORY; testing for any
  // common bit would also refuse plain directory opens.
  if ((flags & O_TMPFILE) == O_TMPFILE && !UnnamedFiles()) {
    errno = EOPNOTSUPP;
    return -1;
  }
  char real[PATH_MAX];
  if (!ResolvePath(path, real, sizeof real)) return -1;
  return ::open(real, flags, mode);
}

std::FILE *FOpen(const char *path, const char *mode) {
  char real[PATH_MAX];
  if (!ResolvePath(path, real, sizeof real)) return nullptr;
  return std::fopen(real, mode);
}

int Unlink(const char *path) {
  char real[PATH_MAX];
  if (!ResolvePath(path, real, sizeof real)) return -1;
  return ::unlink(real);
}

int Remove(const char *path) {
  char real[PATH_MAX];
  if (!ResolvePath(path, real, sizeof real)) return -1;
  return std::remove(real);
}

int Stat(const char *path, struct stat *st) {
  char real[PATH_MAX];
  if (!ResolvePath(path, real, sizeof real)) return -1;
  return ::stat(real, st);
}

int LStat(const char *path, struct stat *st) {
  char real[PATH_MAX];
  if (!ResolvePath(path, real, sizeof real)) return -1;
  return ::lstat(real, st);
}

}  // namespace om::host

extern "C" {

int OmHostSetRoot(const char *dir) {
  if (dir == nullptr || dir[0] != '/') {
    errno = EINVAL;
    return -1;
  }
  if (std::strlen(dir) + 1 > sizeof om::host::gRoot) {
    errno = ENAMETOOLONG;
    return -1;
  }
  // The empty entry stands for the root itself.
  static constexpr const char *kDirs[] = {"", "/tmp", "/var/log", "/etc/content",
                                          "/proc/wmt/registers", "/mtd"};
  for (const char *sub : kDirs) {
    char buf[PATH_MAX];
    if (std::snprintf(buf, sizeof buf, "%s%s", dir, sub) >= static_cast<int>(sizeof buf)) {
      errno = ENAMETOOLONG;
      return -1;
    }
    if (om::host::MakeDirs(buf) != 0) return -1;
  }
  // Fits, since the length with its terminator was checked above. The text is copied, so the
  // caller may release its own.
  std::strcpy(om::host::gRoot, dir);
  return 0;
}

const char *OmHostGetRoot(void) { return om::host::Root(); }

}  // extern "C"
