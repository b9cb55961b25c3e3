// Device build: the real system calls, on the real paths.
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#include "platform/Platform.h"

namespace om::platform {

bool ResolvePath(const char *path, char *out, std::size_t size) {
  const int n = std::snprintf(out, size, "%s", path);
  if (n < 0 || static_cast<std::size_t>(n) >= size) {
    errno = ENAMETOOLONG;
    return false;
  }
  return true;
}

int Open(const char *path, int flags, mode_t mode) { return ::open(path, flags, mode); }
std::FILE *FOpen(const char *path, const char *mode) { return std::fopen(path, mode); }
int Unlink(const char *path) { return ::unlink(path); }
int Remove(const char *path) { return std::remove(path); }
int Stat(const char *path, struct stat *st) { return ::stat(path, st); }
int LStat(const char *path, struct stat *st) { return ::lstat(path, st); }

int MakeMtdNode(const char *path, int index) {
  return ::mknod(path, S_IFCHR, makedev(90, static_cast<unsigned>(index)));
}

int OpenMtdNode(const char *path, int flags) { return ::open(path, flags | O_NOFOLLOW); }

constexpr unsigned kMtdMajor = 90;
// Creating a node and marking it takes microseconds; seconds of slack.
constexpr long kNodeGraceSeconds = 3;

bool IsMtdNode(const char *, const struct stat &st) {
  return S_ISCHR(st.st_mode) && major(st.st_rdev) == kMtdMajor;
}

bool NodePastGrace(const struct stat &st) {
  struct timespec now {};
  if (::clock_gettime(CLOCK_REALTIME, &now) != 0) return false;
  return now.tv_sec - st.st_ctim.tv_sec >= kNodeGraceSeconds;
}

int MtdGetInfo(int fd, mtd_info_user *info) { return ::ioctl(fd, MEMGETINFO, info); }
int MtdErase(int fd, const erase_info_user *erase) { return ::ioctl(fd, MEMERASE, erase); }
int MtdGetBadBlock(int fd, long long offset) {
  loff_t off = offset;
  return ::ioctl(fd, MEMGETBADBLOCK, &off);
}

ssize_t Read(int fd, void *buf, std::size_t len) { return ::read(fd, buf, len); }
ssize_t Write(int fd, const void *buf, std::size_t len) { return ::write(fd, buf, len); }
ssize_t WriteV(int fd, const struct iovec *iov, int count) { return ::writev(fd, iov, count); }
off_t Seek(int fd, off_t offset, int whence) { return ::lseek(fd, offset, whence); }
int Close(int fd) { return ::close(fd); }

int Flush(int fd) { return ::fsync(fd); }

int LinkUnnamed(int fd, const char *path) {
  // An unnamed file can be linked only through its /proc entry, unless the
  // caller may read any file (AT_EMPTY_PATH needs CAP_DAC_READ_SEARCH).
  char self[32];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
  return ::linkat(AT_FDCWD, self, AT_FDCWD, path, AT_SYMLINK_FOLLOW);
}

time_t Now() { return ::time(nullptr); }
int GetTimeOfDay(struct timeval *tv) { return ::gettimeofday(tv, nullptr); }
void SleepSeconds(unsigned seconds) { ::sleep(seconds); }
void PauseMillis(unsigned ms) {
  struct timespec ts {static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  while (::nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

}  // namespace om::platform
