// Device build: the real system calls, on the real paths.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#include "platform/Platform.h"
#include "platform/ProcHolders.h"
#include "platform/Syscalls.h"

namespace om::platform {

// Supplies the device build's side of the platform layer: kSyscalls gathers the operating system's
// calls behind one table of function pointers, and the functions beside it answer what differs
// between builds. Most entries forward their arguments unchanged, while linking an unnamed file
// and reading standard input go through small helpers here. Paths are copied as they stand, and
// one that does not fit with its terminator fails with ENAMETOOLONG: 8 characters need a size of
// 9.
bool ResolvePath(const char *path, char *out, std::size_t size) {
  const int n = std::snprintf(out, size, "%s", path);
  if (n < 0 || static_cast<std::size_t>(n) >= size) {
    errno = ENAMETOOLONG;
    return false;
  }
  return true;
}

// Shared by IsMtdNode and the mknod entry, so that a node made here is also recognised here.
constexpr unsigned kMtdMajor = 90;

// The path plays no part. Both tests are needed, because block devices number their majors
// separately and one with major 90 is no MTD node.
bool IsMtdNode(const char *, const struct stat &st) {
  return S_ISCHR(st.st_mode) && major(st.st_rdev) == kMtdMajor;
}

// A session file's holder writes 80 bytes, or flushes them on a repeated
// login; seconds of slack for a loaded flash.
unsigned LockWaitMillis() { return 2000; }

namespace {

int LinkUnnamedFile(int fd, const char *path) {
  // An unnamed file can be linked only through its /proc entry, unless the
  // caller may read any file (AT_EMPTY_PATH needs CAP_DAC_READ_SEARCH).
  char self[32];
  // 14 characters of prefix, at most 11 for an int and the terminator make 26 bytes, so the name
  // is never cut.
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
  // Without AT_SYMLINK_FOLLOW the link would be to the /proc symlink itself, not to the open file.
  // An existing path is not replaced: the call fails with EEXIST.
  return ::linkat(AT_FDCWD, self, AT_FDCWD, path, AT_SYMLINK_FOLLOW);
}

ssize_t ReadStdin(void *buf, std::size_t len) {
  const std::size_t n = std::fread(buf, 1, len, stdin);
  // fread returns 0 both at the end of input and on an error, and only the stream's flag tells
  // them apart. Bytes read before an error are still returned, as a short count.
  if (n == 0 && std::ferror(stdin)) {
    // Otherwise a later read that merely meets the end of input would report this error again.
    std::clearerr(stdin);
    return -1;
  }
  return static_cast<ssize_t>(n);
}

}  // namespace

// Built at compile time, so static constructors elsewhere can already call through it.
// Initialisers must keep the order of the fields in Syscalls. The lambdas give variadic calls such
// as open and fcntl a fixed signature.
constinit const Syscalls kSyscalls = {
    .open = [](const char *path, int flags, mode_t mode) { return ::open(path, flags, mode); },
    .fopen = [](const char *path, const char *mode) { return std::fopen(path, mode); },
    .unlink = ::unlink,
    .remove = [](const char *path) { return std::remove(path); },
    .stat = [](const char *path, struct stat *st) { return ::stat(path, st); },
    .lstat = [](const char *path, struct stat *st) { return ::lstat(path, st); },
    .fstat = [](int fd, struct stat *st) { return ::fstat(fd, st); },
    .mknod = [](const char *path, int index) {
      // The index becomes the minor number as it is: 3 gives device 90:3. No permission bits are
      // passed, so the node's mode grants access to nobody.
      return ::mknod(path, S_IFCHR, makedev(kMtdMajor, static_cast<unsigned>(index)));
    },
    .open_node = [](const char *path, int flags) { return ::open(path, flags | O_NOFOLLOW); },
    .ioctl = [](int fd, unsigned long request, void *arg) { return ::ioctl(fd, request, arg); },
    .read = ::read,
    .write = ::write,
    .writev = ::writev,
    .pread = ::pread,
    .pwrite = ::pwrite,
    .lseek = ::lseek,
    .close = ::close,
    .fcntl = [](int fd, int cmd, struct flock *lock) { return ::fcntl(fd, cmd, lock); },
    .lockf = ::lockf,
    .ftruncate = ::ftruncate,
    .futimens = ::futimens,
    .fsync = ::fsync,
    .fchmod = ::fchmod,
    .link = LinkUnnamedFile,
    .getrandom = [](void *buf, std::size_t len, unsigned flags) { return ::getrandom(buf, len, flags); },
    .rand = [] { return std::rand(); },
    .srand = [](unsigned seed) { std::srand(seed); },
    .shmget = ::shmget,
    .shmat = ::shmat,
    .shmctl = ::shmctl,
    .shmdt = ::shmdt,
    .socket = ::socket,
    .getenv = [](const char *name) -> const char * { return std::getenv(name); },
    .read_input = ReadStdin,
    .time = [] { return ::time(nullptr); },
    .gettimeofday = [](struct timeval *tv) { return ::gettimeofday(tv, nullptr); },
    .clock_gettime = ::clock_gettime,
    .sleep = ::sleep,
    .nanosleep = ::nanosleep,
    .geteuid = ::geteuid,
    .sigprocmask = ::sigprocmask,
    .sigtimedwait = ::sigtimedwait,
    .malloc = std::malloc,
    .calloc = std::calloc,
    .realloc = std::realloc,
    .exit = std::exit,
    .getpid = ::getpid,
    .held_open = proc::HeldOpen,
};

}  // namespace om::platform
