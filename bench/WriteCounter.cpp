/*
 * Counts the cache writes of a run as the PWRITE calls made since CountCacheWrites last set the
 * starting mark.
 */
#include "bench/WriteCounter.h"

#include "OmCgiHost.h"

namespace {

bool gCounting = false;
unsigned long gFrom = 0;

}  // namespace

namespace bench {

void CountCacheWrites(bool on) {
  gCounting = on;
  gFrom = OmHostCallCount(OMHOST_CALL_PWRITE);
}

unsigned CacheWrites() {
  return gCounting ? static_cast<unsigned>(OmHostCallCount(OMHOST_CALL_PWRITE) - gFrom) : 0;
}

}  // namespace bench
