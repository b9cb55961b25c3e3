// Host build: the library's clock, which tests may freeze so that time-outs
// and back-offs are checked without waiting.
#include <ctime>
#include <sys/time.h>
#include <unistd.h>

#include "OmCgiHost.h"
#include "platform/Platform.h"

namespace {
bool gFake = false;
long long gNow = 0;
unsigned gSlept = 0;
}  // namespace

namespace om::platform {

time_t Now() { return gFake ? static_cast<time_t>(gNow) : ::time(nullptr); }

int GetTimeOfDay(struct timeval *tv) {
  if (!gFake) return ::gettimeofday(tv, nullptr);
  tv->tv_sec = static_cast<time_t>(gNow);
  tv->tv_usec = 0;
  return 0;
}

void SleepSeconds(unsigned seconds) {
  gSlept += seconds;
  if (gFake)
    gNow += seconds;
  else
    ::sleep(seconds);
}

}  // namespace om::platform

extern "C" {
void OmHostSetClock(int fake, long long now) {
  gFake = fake != 0;
  gNow = now;
}
unsigned OmHostSleptSeconds(void) { return gSlept; }
}
