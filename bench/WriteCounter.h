// Counts the writes (write, pwrite) on the configuration's cache file. The
// cost bench is linked with --wrap for them, so the static library's calls
// pass through here.
#pragma once

namespace bench {

void CountCacheWrites(bool on);
unsigned CacheWrites();

}  // namespace bench
