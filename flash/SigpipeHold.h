// Holds SIGPIPE off while a call erases or writes flash: a progress or
// error line written to a closed pipe (a CGI whose client went away) must
// not end the process with the partition half erased and its node left.
// The signal is blocked for the call; one raised meanwhile is discarded,
// and the caller's mask is restored afterwards.
#pragma once

#include <csignal>

namespace om::flash {

class SigpipeHold {
 public:
  SigpipeHold();
  SigpipeHold(const SigpipeHold &) = delete;
  SigpipeHold &operator=(const SigpipeHold &) = delete;
  ~SigpipeHold();

 private:
  sigset_t old_{};
  bool blocked_ = false;
  bool was_pending_ = false;
};

}  // namespace om::flash
