// The functions of the seam: each calls its entry of the platform's table.
// A call that a signal interrupted (EINTR) is made again here, so that no
// caller retries on its own; close(2) is not, since Linux releases the
// descriptor even when it reports EINTR.
#include <cerrno>
#include <cstdlib>
#include <type_traits>
#include <sys/ioctl.h>
#include <unistd.h>

#include "platform/Platform.h"
#include "platform/Syscalls.h"

namespace om::platform {
namespace {

constexpr const Syscalls &T = kSyscalls;

template <typename R>
bool Failed(R r) {
  if constexpr (std::is_pointer_v<R>)
    return r == nullptr;
  else
    return r == static_cast<R>(-1);
}

template <typename F>
auto Retried(F &&call) {
  for (;;) {
    const auto r = call();
    if (!Failed(r) || errno != EINTR) return r;
  }
}

}  // namespace

int Open(const char *path, int flags, mode_t mode) {
  return Retried([&] { return T.open(path, flags, mode); });
}
std::FILE *FOpen(const char *path, const char *mode) {
  return Retried([&] { return T.fopen(path, mode); });
}
int Unlink(const char *path) { return T.unlink(path); }
int Remove(const char *path) { return T.remove(path); }
int Stat(const char *path, struct stat *st) { return T.stat(path, st); }
int LStat(const char *path, struct stat *st) { return T.lstat(path, st); }

int MakeMtdNode(const char *path, int index) { return T.mknod(path, index); }
int OpenMtdNode(const char *path, int flags) {
  return Retried([&] { return T.open_node(path, flags); });
}

int MtdGetInfo(int fd, mtd_info_user *info) {
  return Retried([&] { return T.ioctl(fd, MEMGETINFO, info); });
}
int MtdErase(int fd, const erase_info_user *erase) {
  return Retried([&] { return T.ioctl(fd, MEMERASE, const_cast<erase_info_user *>(erase)); });
}
int MtdGetBadBlock(int fd, long long offset) {
  loff_t off = offset;
  return Retried([&] { return T.ioctl(fd, MEMGETBADBLOCK, &off); });
}

ssize_t Read(int fd, void *buf, std::size_t len) {
  return Retried([&] { return T.read(fd, buf, len); });
}
ssize_t Write(int fd, const void *buf, std::size_t len) {
  return Retried([&] { return T.write(fd, buf, len); });
}
ssize_t WriteV(int fd, const struct iovec *iov, int count) {
  return Retried([&] { return T.writev(fd, iov, count); });
}
off_t Seek(int fd, off_t offset, int whence) { return T.lseek(fd, offset, whence); }
int Close(int fd) { return T.close(fd); }

int Flush(int fd) {
  return Retried([&] { return T.fsync(fd); });
}
int LinkUnnamed(int fd, const char *path) {
  return Retried([&] { return T.link(fd, path); });
}

int FStat(int fd, struct stat *st) { return T.fstat(fd, st); }
int FcntlLock(int fd, int cmd, struct flock *lock) {
  return Retried([&] { return T.fcntl(fd, cmd, lock); });
}
int LockF(int fd, int cmd, off_t length) {
  return Retried([&] { return T.lockf(fd, cmd, length); });
}
ssize_t PRead(int fd, void *buf, std::size_t len, off_t offset) {
  return Retried([&] { return T.pread(fd, buf, len, offset); });
}
ssize_t PWrite(int fd, const void *buf, std::size_t len, off_t offset) {
  return Retried([&] { return T.pwrite(fd, buf, len, offset); });
}
int FTruncate(int fd, off_t length) {
  return Retried([&] { return T.ftruncate(fd, length); });
}
int FUtimens(int fd, const struct timespec times[2]) { return T.futimens(fd, times); }
int FChmod(int fd, mode_t mode) {
  return Retried([&] { return T.fchmod(fd, mode); });
}

ssize_t GetRandom(void *buf, std::size_t len, unsigned flags) {
  return Retried([&] { return T.getrandom(buf, len, flags); });
}
int Rand() { return T.rand(); }
void SRand(unsigned seed) { T.srand(seed); }

int ShmGet(key_t key, std::size_t size, int flags) { return T.shmget(key, size, flags); }
void *ShmAt(int id, const void *at, int flags) { return T.shmat(id, at, flags); }
int ShmCtl(int id, int cmd, struct shmid_ds *ds) { return T.shmctl(id, cmd, ds); }
int ShmDt(const void *at) { return T.shmdt(at); }

int Socket(int domain, int type, int protocol) { return T.socket(domain, type, protocol); }
int Ioctl(int fd, unsigned long request, void *arg) {
  return Retried([&] { return T.ioctl(fd, request, arg); });
}

const char *GetEnv(const char *name) { return T.getenv(name); }
std::size_t ReadInput(void *buf, std::size_t len) {
  const ssize_t n = Retried([&] { return T.read_input(buf, len); });
  return n < 0 ? 0 : static_cast<std::size_t>(n);
}

uid_t GetEUid() { return T.geteuid(); }
int SigProcMask(int how, const sigset_t *set, sigset_t *old) { return T.sigprocmask(how, set, old); }
int SigTimedWait(const sigset_t *set, siginfo_t *info, const struct timespec *timeout) {
  return Retried([&] { return T.sigtimedwait(set, info, timeout); });
}
void *Malloc(std::size_t size) { return T.malloc(size); }
void *Calloc(std::size_t count, std::size_t size) { return T.calloc(count, size); }
void *Realloc(void *p, std::size_t size) { return T.realloc(p, size); }
void Exit(int status) {
  T.exit(status);
  ::_exit(status);
}

time_t Now() { return T.time(); }
int GetTimeOfDay(struct timeval *tv) { return T.gettimeofday(tv); }
int ClockGetTime(clockid_t clock, struct timespec *ts) { return T.clock_gettime(clock, ts); }
void SleepSeconds(unsigned seconds) { T.sleep(seconds); }
void PauseMillis(unsigned ms) {
  // The time left after an interruption is slept, not the whole pause again.
  struct timespec ts {static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  while (T.nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

}  // namespace om::platform
