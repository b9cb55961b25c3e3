// The seam's calls that are not worth inlining (see Seam.h).
#include <cerrno>
#include <unistd.h>

#include "platform/Platform.h"

namespace om::platform {

void Exit(int status) {
  seam::kTable.exit(status);
  ::_exit(status);
}

void PauseMillis(unsigned ms) {
  // The time left after an interruption is slept, not the whole pause again.
  struct timespec ts {static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  while (seam::kTable.nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

}  // namespace om::platform
