// Counts the writes on the configuration's cache file: the library's
// positioned writes (pwrite), which only the cache file takes in a save,
// as the host build's call table counts them.
#pragma once

namespace bench {

void CountCacheWrites(bool on);
unsigned CacheWrites();

}  // namespace bench
