#include "flash/SigpipeHold.h"

#include <cerrno>
#include <ctime>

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
  blocked_ = sigprocmask(SIG_BLOCK, &pipe, &old_) == 0;
  errno = saved;
}

SigpipeHold::~SigpipeHold() {
  if (!blocked_) return;
  const int saved = errno;
  const sigset_t pipe = PipeOnly();
  if (!was_pending_ && Pending()) {
    const struct timespec now {};
    while (sigtimedwait(&pipe, nullptr, &now) < 0 && errno == EINTR) {
    }
  }
  sigprocmask(SIG_SETMASK, &old_, nullptr);
  errno = saved;
}

}  // namespace om::flash
