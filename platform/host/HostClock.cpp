// Host build: the library's clock, which tests may freeze so that time-outs
// and back-offs are checked without waiting.
#include <cerrno>
#include <ctime>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include "OmCgiHost.h"
#include "platform/Platform.h"
#include "platform/host/HostRoot.h"

namespace {
bool gFake = false;
long long gNow = 0;
unsigned gSlept = 0;
unsigned gLockWait = 2000;
}  // namespace

namespace om::host {

time_t Time() { return gFake ? static_cast<time_t>(gNow) : ::time(nullptr); }

int GetTimeOfDay(struct timeval *tv) {
  if (!gFake) return ::gettimeofday(tv, nullptr);
  tv->tv_sec = static_cast<time_t>(gNow);
  tv->tv_usec = 0;
  return 0;
}

unsigned Sleep(unsigned seconds) {
  gSlept += seconds;
  if (!gFake) return ::sleep(seconds);
  gNow += seconds;
  return 0;
}

}  // namespace om::host

namespace om::platform {

unsigned LockWaitMillis() { return gLockWait; }

}  // namespace om::platform

extern "C" {
void OmHostSetLockWait(unsigned millis) { gLockWait = millis; }
// Nodes are marked from the moment they appear at their path, so a node
// left unmarked is a dead operation's at once: there is no grace to set.
void OmHostSetNodeGrace(unsigned) {}
void OmHostSetClock(int fake, long long now) {
  gFake = fake != 0;
  gNow = now;
}
unsigned OmHostSleptSeconds(void) { return gSlept; }
}
