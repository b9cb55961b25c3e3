// The configuration's cache file "/tmp/scfgdndf": a copy of the stored
// image that most loads read instead of the flash, and the file whose
// record lock keeps two saves (and a save and a cache read) apart.
#pragma once

#include "platform/Fd.h"

namespace om::flash {

// Opens the cache file, refusing a symbolic link or anything that is not a
// regular file (it lives in a world-writable directory). `flags` are
// O_RDONLY or O_RDWR, optionally with O_CREAT (mode 0700).
Fd OpenCacheFile(int flags);

// The exclusive save lock (lockf F_TLOCK over the whole file); no waiting.
bool TryExclusiveLock(int fd);
void Unlock(int fd);
// Whether another process holds a lock that conflicts with a write lock.
bool LockedByOther(int fd);
// A shared lock for reading the file; no waiting.
bool TrySharedLock(int fd);

// The back-off between lock attempts: 1 to 4 whole seconds.
void BackOff();

}  // namespace om::flash
