// The functions of the seam (declared in Platform.h): each calls its entry
// of the platform's table. A call that a signal interrupted (EINTR) is made
// again here, so that no caller retries on its own; close(2) is not, since
// Linux releases the descriptor even when it reports EINTR. Inline, so that
// the seam costs the caller one indirect call and no more.
#pragma once

#include <cerrno>
#include <sys/ioctl.h>
#include <type_traits>

#include "platform/Syscalls.h"

namespace om::platform {
namespace seam {

// A reference to an object with static storage is a constant expression although the table's
// contents are unknown here, so the entry's pointer is still fetched from kSyscalls.
inline constexpr const Syscalls &kTable = kSyscalls;

// Tells failure by the result type: null for a pointer, -1 for a number. A call that reports
// failure otherwise must not go through Retried; shmat, for one, returns (void *) -1, which this
// would take for success.
template <typename R>
bool Failed(R r) {
  if constexpr (std::is_pointer_v<R>)
    return r == nullptr;
  else
    return r == static_cast<R>(-1);
}

// Runs `call` until it succeeds or fails with something other than EINTR, with no limit on the
// tries. The lambdas capture by reference, so each try passes the same arguments again.
template <typename F>
auto Retried(F &&call) {
  for (;;) {
    const auto r = call();
    // errno is looked at only after a failure, since a successful call may leave an old value
    // there. A read that returns 0 while errno still holds EINTR from earlier ends the loop with
    // 0.
    if (!Failed(r) || errno != EINTR) return r;
  }
}

}  // namespace seam


inline int Open(const char *path, int flags, mode_t mode) {
  return seam::Retried([&] { return seam::kTable.open(path, flags, mode); });
}
inline std::FILE *FOpen(const char *path, const char *mode) {
  return seam::Retried([&] { return seam::kTable.fopen(path, mode); });
}
inline int Unlink(const char *path) { return seam::kTable.unlink(path); }
inline int Remove(const char *path) { return seam::kTable.remove(path); }
inline int Stat(const char *path, struct stat *st) { return seam::kTable.stat(path, st); }
inline int LStat(const char *path, struct stat *st) { return seam::kTable.lstat(path, st); }

inline int MakeMtdNode(const char *path, int index) { return seam::kTable.mknod(path, index); }
inline int OpenMtdNode(const char *path, int flags) {
  return seam::Retried([&] { return seam::kTable.open_node(path, flags); });
}

inline int MtdGetInfo(int fd, mtd_info_user *info) {
  return seam::Retried([&] { return seam::kTable.ioctl(fd, MEMGETINFO, info); });
}
// The table's ioctl takes a plain void pointer for every request, hence the cast; MEMERASE only
// reads the record, so the caller's copy stays as it was.
inline int MtdErase(int fd, const erase_info_user *erase) {
  return seam::Retried([&] { return seam::kTable.ioctl(fd, MEMERASE, const_cast<erase_info_user *>(erase)); });
}
inline int MtdGetBadBlock(int fd, long long offset) {
  // The request wants the address of a loff_t, so the offset is copied into a variable of that
  // type. A positive answer, meaning a bad block, is not -1 and reaches the caller unchanged.
  loff_t off = offset;
  return seam::Retried([&] { return seam::kTable.ioctl(fd, MEMGETBADBLOCK, &off); });
}

// Only a failed call is repeated, not a short one: when 100 bytes are asked for and 40 arrive, 40
// is returned and the caller must ask for the rest. The same holds for the other transfers below.
inline ssize_t Read(int fd, void *buf, std::size_t len) {
  return seam::Retried([&] { return seam::kTable.read(fd, buf, len); });
}
inline ssize_t Write(int fd, const void *buf, std::size_t len) {
  return seam::Retried([&] { return seam::kTable.write(fd, buf, len); });
}
inline ssize_t WriteV(int fd, const struct iovec *iov, int count) {
  return seam::Retried([&] { return seam::kTable.writev(fd, iov, count); });
}
inline off_t Seek(int fd, off_t offset, int whence) { return seam::kTable.lseek(fd, offset, whence); }
inline int Close(int fd) { return seam::kTable.close(fd); }

// An error such as EIO is returned from the first try. Repeating it would be wrong, because a
// later fsync on Linux can succeed although the earlier data was lost.
inline int Flush(int fd) {
  return seam::Retried([&] { return seam::kTable.fsync(fd); });
}
inline int LinkUnnamed(int fd, const char *path) {
  return seam::Retried([&] { return seam::kTable.link(fd, path); });
}

inline int FStat(int fd, struct stat *st) { return seam::kTable.fstat(fd, st); }
// With a waiting command such as F_SETLKW, a signal does not end the wait: the handler runs and
// the call waits again. A caller that needs a time limit has to use a command that does not wait.
inline int FcntlLock(int fd, int cmd, struct flock *lock) {
  return seam::Retried([&] { return seam::kTable.fcntl(fd, cmd, lock); });
}
inline int LockF(int fd, int cmd, off_t length) {
  return seam::Retried([&] { return seam::kTable.lockf(fd, cmd, length); });
}
// The offset is given with each call and the file position is not used, so a repeated try
// addresses the same range.
inline ssize_t PRead(int fd, void *buf, std::size_t len, off_t offset) {
  return seam::Retried([&] { return seam::kTable.pread(fd, buf, len, offset); });
}
inline ssize_t PWrite(int fd, const void *buf, std::size_t len, off_t offset) {
  return seam::Retried([&] { return seam::kTable.pwrite(fd, buf, len, offset); });
}
inline int FTruncate(int fd, off_t length) {
  return seam::Retried([&] { return seam::kTable.ftruncate(fd, length); });
}
inline int FUtimens(int fd, const struct timespec times[2]) { return seam::kTable.futimens(fd, times); }
inline int FChmod(int fd, mode_t mode) {
  return seam::Retried([&] { return seam::kTable.fchmod(fd, mode); });
}

inline ssize_t GetRandom(void *buf, std::size_t len, unsigned flags) {
  return seam::Retried([&] { return seam::kTable.getrandom(buf, len, flags); });
}
inline int Rand() { return seam::kTable.rand(); }
inline void SRand(unsigned seed) { seam::kTable.srand(seed); }

inline int ShmGet(key_t key, std::size_t size, int flags) { return seam::kTable.shmget(key, size, flags); }
// Failure is (void *) -1 and not null, so callers must compare with that value.
inline void *ShmAt(int id, const void *at, int flags) { return seam::kTable.shmat(id, at, flags); }
inline int ShmCtl(int id, int cmd, struct shmid_ds *ds) { return seam::kTable.shmctl(id, cmd, ds); }
inline int ShmDt(const void *at) { return seam::kTable.shmdt(at); }

inline int Socket(int domain, int type, int protocol) { return seam::kTable.socket(domain, type, protocol); }
inline int Ioctl(int fd, unsigned long request, void *arg) {
  return seam::Retried([&] { return seam::kTable.ioctl(fd, request, arg); });
}

inline const char *GetEnv(const char *name) { return seam::kTable.getenv(name); }
inline std::size_t ReadInput(void *buf, std::size_t len) {
  const ssize_t n = seam::Retried([&] { return seam::kTable.read_input(buf, len); });
  // An error becomes 0, the same as the end of input. Without the test, -1 would turn into the
  // largest size_t and look like a huge amount read.
  return n < 0 ? 0 : static_cast<std::size_t>(n);
}

inline uid_t GetEUid() { return seam::kTable.geteuid(); }
inline pid_t GetPid() { return seam::kTable.getpid(); }
inline int NodeHeldOpen(const struct stat &st) { return seam::kTable.held_open(st.st_dev, st.st_ino); }
inline int SigProcMask(int how, const sigset_t *set, sigset_t *old) { return seam::kTable.sigprocmask(how, set, old); }
// Each try starts with the full `timeout`, so the limit holds for one try and not for the call as
// a whole. Running out of time is EAGAIN, which is returned.
inline int SigTimedWait(const sigset_t *set, siginfo_t *info, const struct timespec *timeout) {
  return seam::Retried([&] { return seam::kTable.sigtimedwait(set, info, timeout); });
}
inline void *Malloc(std::size_t size) { return seam::kTable.malloc(size); }
inline void *Calloc(std::size_t count, std::size_t size) { return seam::kTable.calloc(count, size); }
// A null result for a nonzero size leaves `p` allocated, as with realloc(3), so the caller must
// keep the old pointer until it has checked.
inline void *Realloc(void *p, std::size_t size) { return seam::kTable.realloc(p, size); }
inline time_t Now() { return seam::kTable.time(); }
inline int GetTimeOfDay(struct timeval *tv) { return seam::kTable.gettimeofday(tv); }
inline int ClockGetTime(clockid_t clock, struct timespec *ts) { return seam::kTable.clock_gettime(clock, ts); }
// The entry's result, the seconds left when a signal cuts the sleep short, is dropped; the pause
// may therefore be shorter than asked.
inline void SleepSeconds(unsigned seconds) { seam::kTable.sleep(seconds); }

}  // namespace om::platform
