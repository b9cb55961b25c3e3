#include "session/SlotLocks.h"

#include <cerrno>
#include <sys/stat.h>

#include "common/SafeOpen.h"
#include "platform/Platform.h"

namespace om::session {
namespace {

constexpr const char *kNamesLockPath = "/var/log/session.lock";
// Pauses between tries double up to this: a short wait costs a few calls,
// and a lock that many processes take in turn is still caught free.
constexpr unsigned kLongestPauseMillis = 4;

// A lock of the open file description over the whole file, not waited
// for. A kernel before 3.15 has no such locks (EINVAL); there the
// process's own record lock serves as well, since a process has each of
// these files open once at a time.
bool TryLock(int fd, short type) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  if (platform::FcntlLock(fd, F_OFD_SETLK, &fl) == 0) return true;
  if (errno != EINVAL) return false;
  fl = {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  return platform::FcntlLock(fd, F_SETLK, &fl) == 0;
}

}  // namespace

bool LockSlotFile(int fd, short type) {
  const unsigned bound = platform::LockWaitMillis();
  unsigned waited = 0, pause = 1;
  for (;;) {
    if (TryLock(fd, type)) return true;
    if (errno != EAGAIN && errno != EACCES) return false;
    // A holder that is stopped, or a process that keeps the lock for ever,
    // must not hold every page program with it.
    if (waited >= bound) {
      errno = EAGAIN;
      return false;
    }
    const unsigned step = pause < bound - waited ? pause : bound - waited;
    platform::PauseMillis(step);
    waited += step;
    if (pause < kLongestPauseMillis) pause *= 2;
  }
}

NamesLock::NamesLock() {
  struct stat st {};
  OpenStep step;
  const uid_t owner = platform::GetEUid();
  fd_ = OpenChecked(
      kNamesLockPath, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600, st,
      [owner](int, const struct stat &s) { return OwnFile(s, owner); }, EPERM, step);
  if (fd_.ok() && !LockSlotFile(fd_.get(), F_WRLCK)) {
    const int saved = errno;
    fd_.Reset();
    errno = saved;
  }
}

}  // namespace om::session
