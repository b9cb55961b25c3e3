/*
 * The constructor notes whether SIGPIPE was already pending before it blocks the signal, and the
 * destructor consumes a pending one only when that note says none was.
 */
#include "flash/SigpipeHold.h"

#include <cerrno>
#include <ctime>

#include "platform/Platform.h"

namespace om::flash {

namespace {
sigset_t PipeOnly() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGPIPE);
  return set;
}
bool Pending() {
  sigset_t pending;
  return sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
}
}  // namespace

SigpipeHold::SigpipeHold() {
  const int saved = errno;
  // One that was already waiting is the caller's, and stays.
  was_pending_ = Pending();
  const sigset_t pipe = PipeOnly();
  blocked_ = om::platform::SigProcMask(SIG_BLOCK, &pipe, &old_) == 0;
  errno = saved;
}

SigpipeHold::~SigpipeHold() {
  if (!blocked_) return;
  const int saved = errno;
  const sigset_t pipe = PipeOnly();
  // This has to come before the old mask returns, since unblocking would deliver a pending signal
  // at once.
  if (!was_pending_ && Pending()) {
    const struct timespec now {};
    om::platform::SigTimedWait(&pipe, nullptr, &now);
  }
  om::platform::SigProcMask(SIG_SETMASK, &old_, nullptr);
  errno = saved;
}

}  // namespace om::flash
