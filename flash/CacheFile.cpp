#include "flash/CacheFile.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/time.h>
#include <unistd.h>

#include "OmCgi.h"
#include "common/SafeOpen.h"
#include "platform/Platform.h"

namespace om::flash {

namespace {

// The range of a load's lock: any range other than the whole file would
// do; this one covers the image and more.
constexpr off_t kLoadLockLength = 1 << 20;

struct flock Range(short type, off_t length) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = length;
  return fl;
}

bool SameFile(const struct stat &a, const struct stat &b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Removes whatever untrusted thing stands at the path (unlink does not
// follow a symbolic link). Root may do so in a sticky /tmp; others only
// for their own files.
void RemoveUntrusted() {
  struct stat st {};
  if (platform::LStat(scfgdndf, &st) == 0 && !S_ISDIR(st.st_mode) && !Trusted(st)) platform::Unlink(scfgdndf);
}

// O_NONBLOCK keeps a FIFO planted at the path from blocking the open; on
// a regular file it changes nothing.
constexpr int kOpenFlags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;

}  // namespace

bool Trusted(const struct stat &st) { return OwnFile(st, platform::GetEUid()); }

Fd OpenCacheFile(int access, bool create, struct stat *st) {
  // A few rounds: what stands at the path, then again after an untrusted
  // file was removed or another process created the file meanwhile.
  // A file that is not to be trusted is removed while it is still the
  // one at the path, and refused (EPERM).
  const auto trusted = [](int fd, const struct stat &s) {
    if (Trusted(s)) return true;
    RemoveIfStill(fd);
    return false;
  };
  for (int round = 0; round < 3; ++round) {
    OpenStep step;
    Fd fd = OpenChecked(scfgdndf, access | kOpenFlags, 0, *st, trusted, EPERM, step);
    if (step == OpenStep::kOpen && errno == ENOENT && create) {
      fd = OpenChecked(scfgdndf, access | kOpenFlags | O_CREAT | O_EXCL, 0700, *st, trusted, EPERM, step);
      if (step == OpenStep::kOpen && errno == EEXIST) continue;
    }
    if (step == OpenStep::kNone || step == OpenStep::kStat) return fd;  // opened, or fstat failed
    if (step == OpenStep::kRule) continue;  // removed if still there, EPERM
    if (errno == ENOENT) return fd;
    // A symbolic link (ELOOP), a foreign file we may not open, ...
    const int saved = errno;
    RemoveUntrusted();
    errno = saved;
    if (round > 0) return fd;
  }
  return Fd();
}

bool StillThePath(int fd) {
  struct stat at {}, open {};
  return platform::LStat(scfgdndf, &at) == 0 && platform::FStat(fd, &open) == 0 && SameFile(at, open) &&
         open.st_nlink == 1;
}

void RemoveIfStill(int fd) {
  struct stat at {}, open {};
  if (platform::LStat(scfgdndf, &at) == 0 && platform::FStat(fd, &open) == 0 && SameFile(at, open))
    platform::Unlink(scfgdndf);
}

Holder LockHolder(int fd) {
  struct flock fl = Range(F_WRLCK, 0);
  if (platform::FcntlLock(fd, F_GETLK, &fl) != 0) return Holder::kSave;
  if (fl.l_type == F_UNLCK) return Holder::kNone;
  return fl.l_start == 0 && fl.l_len == kLoadLockLength ? Holder::kLoad : Holder::kSave;
}

bool TryExclusiveLock(int fd) { return platform::LockF(fd, F_TLOCK, 0) == 0; }

void Unlock(int fd) { platform::LockF(fd, F_ULOCK, 0); }

bool TryLoadLock(int fd) {
  struct flock fl = Range(F_WRLCK, kLoadLockLength);
  return platform::FcntlLock(fd, F_SETLK, &fl) == 0;
}

bool WriteImage(int fd, const struct stat &before, const void *data, unsigned length) {
  // Emptied first: a writer killed part way (a write stops between pages
  // for a fatal signal) leaves a short file, which no load trusts, and not
  // a whole-length one that is half new and half old.
  if (platform::FTruncate(fd, 0) != 0) return false;
  if (platform::PWrite(fd, data, length, 0) != static_cast<ssize_t>(length)) return false;
  // Later than the time before the write, however coarse the file
  // system's clock: a load that read meanwhile sees the change.
  struct timespec times[2] = {{0, UTIME_OMIT}, {}};
  if (platform::ClockGetTime(CLOCK_REALTIME, &times[1]) != 0) times[1] = before.st_mtim;
  if (times[1].tv_sec < before.st_mtim.tv_sec ||
      (times[1].tv_sec == before.st_mtim.tv_sec && times[1].tv_nsec <= before.st_mtim.tv_nsec)) {
    times[1] = before.st_mtim;
    if (++times[1].tv_nsec == 1000000000L) {
      times[1].tv_nsec = 0;
      ++times[1].tv_sec;
    }
  }
  platform::FUtimens(fd, times);
  return true;
}

bool Changed(const struct stat &a, const struct stat &b) {
  return !SameFile(a, b) || a.st_size != b.st_size || a.st_mtim.tv_sec != b.st_mtim.tv_sec ||
         a.st_mtim.tv_nsec != b.st_mtim.tv_nsec || a.st_ctim.tv_sec != b.st_ctim.tv_sec ||
         a.st_ctim.tv_nsec != b.st_ctim.tv_nsec;
}

void BackOff() {
  struct timeval tv {};
  platform::GetTimeOfDay(&tv);
  platform::SRand(static_cast<unsigned>(tv.tv_usec));
  platform::SleepSeconds(static_cast<unsigned>(platform::Rand() % 4 + 1));
}

void BriefWait() { platform::PauseMillis(2); }

}  // namespace om::flash
