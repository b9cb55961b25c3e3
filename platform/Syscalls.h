// The table of every system call the library makes, one entry each, in the
// manner of a VFS's operations table. platform/device/ fills it with the
// real calls on the real paths; platform/host/ with the sandboxed ones (paths
// under the sandbox root, simulated MTD partitions, a clock that tests may
// freeze, calls that a test may fail). Code outside platform/ never uses the
// table: it calls the functions of Platform.h, which retry EINTR in one
// place (platform/Seam.h) for every call that may be interrupted.
#pragma once

#include <csignal>
#include <cstddef>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/types.h>
#include <sys/uio.h>

namespace om::platform {

// The kinds of call, in the table's order; the host build counts and fails
// calls by kind (OmHostFailCall's numbers are these).
enum class Call : unsigned {
  kOpen,
  kFOpen,
  kUnlink,
  kRemove,
  kStat,
  kLStat,
  kFStat,
  kMknod,
  kOpenNode,
  kIoctl,
  kRead,
  kWrite,
  kWriteV,
  kPRead,
  kPWrite,
  kLSeek,
  kClose,
  kFcntl,
  kLockF,
  kFTruncate,
  kFUtimens,
  kFSync,
  kFChmod,
  kLink,
  kGetRandom,
  kRand,
  kSRand,
  kShmGet,
  kShmAt,
  kShmCtl,
  kShmDt,
  kSocket,
  kGetEnv,
  kReadInput,
  kTime,
  kGetTimeOfDay,
  kClockGetTime,
  kSleep,
  kNanoSleep,
  kGetEUid,
  kSigProcMask,
  kSigTimedWait,
  kMalloc,
  kCalloc,
  kRealloc,
  kExit,
  kGetPid,
  kHeldOpen,
  kCount
};

struct Syscalls {
  // Paths are the library's own absolute ones; the table resolves them.
  int (*open)(const char *path, int flags, mode_t mode);
  std::FILE *(*fopen)(const char *path, const char *mode);
  int (*unlink)(const char *path);
  int (*remove)(const char *path);
  int (*stat)(const char *path, struct stat *st);
  int (*lstat)(const char *path, struct stat *st);
  int (*fstat)(int fd, struct stat *st);
  // mknod(2) of the character node of MTD minor `index` (major 90).
  int (*mknod)(const char *path, int index);
  // open(2) of such a node, O_NOFOLLOW added.
  int (*open_node)(const char *path, int flags);
  // ioctl(2): the MTD requests on a node, SIOCGIFHWADDR on a socket.
  int (*ioctl)(int fd, unsigned long request, void *arg);
  ssize_t (*read)(int fd, void *buf, std::size_t len);
  ssize_t (*write)(int fd, const void *buf, std::size_t len);
  ssize_t (*writev)(int fd, const struct iovec *iov, int count);
  ssize_t (*pread)(int fd, void *buf, std::size_t len, off_t offset);
  ssize_t (*pwrite)(int fd, const void *buf, std::size_t len, off_t offset);
  off_t (*lseek)(int fd, off_t offset, int whence);
  int (*close)(int fd);
  // fcntl(2) with a lock record: F_GETLK, F_SETLK(W), F_OFD_*.
  int (*fcntl)(int fd, int cmd, struct flock *lock);
  int (*lockf)(int fd, int cmd, off_t length);
  int (*ftruncate)(int fd, off_t length);
  int (*futimens)(int fd, const struct timespec times[2]);
  int (*fsync)(int fd);
  int (*fchmod)(int fd, mode_t mode);
  // linkat(2) of a file opened unnamed (O_TMPFILE) to `path`.
  int (*link)(int fd, const char *path);
  ssize_t (*getrandom)(void *buf, std::size_t len, unsigned flags);
  int (*rand)();
  void (*srand)(unsigned seed);
  int (*shmget)(key_t key, std::size_t size, int flags);
  void *(*shmat)(int id, const void *at, int flags);
  int (*shmctl)(int id, int cmd, struct shmid_ds *ds);
  int (*shmdt)(const void *at);
  int (*socket)(int domain, int type, int protocol);
  const char *(*getenv)(const char *name);
  // fread(3) from standard input: what was read, 0 at the end, -1 on a
  // read error (errno set, the stream's error flag cleared).
  ssize_t (*read_input)(void *buf, std::size_t len);
  time_t (*time)();
  int (*gettimeofday)(struct timeval *tv);
  int (*clock_gettime)(clockid_t clock, struct timespec *ts);
  unsigned (*sleep)(unsigned seconds);
  int (*nanosleep)(const struct timespec *want, struct timespec *left);
  uid_t (*geteuid)();
  int (*sigprocmask)(int how, const sigset_t *set, sigset_t *old);
  int (*sigtimedwait)(const sigset_t *set, siginfo_t *info, const struct timespec *timeout);
  void *(*malloc)(std::size_t size);
  void *(*calloc)(std::size_t count, std::size_t size);
  void *(*realloc)(void *p, std::size_t size);
  // exit(3); an entry that returns is followed by _exit.
  void (*exit)(int status);
  pid_t (*getpid)();
  // Whether a process other than this one has the file `dev`/`ino` open,
  // from the descriptors under /proc: 1, 0, or -1 when /proc is unreadable.
  int (*held_open)(dev_t dev, ino_t ino);
};

// The platform's table (platform/device/ or platform/host/).
extern const Syscalls kSyscalls;

}  // namespace om::platform
