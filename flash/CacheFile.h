// The configuration's cache file "/tmp/scfgdndf": a copy of the stored
// image that most loads read instead of the flash, and the file whose
// record lock keeps saves apart.
//
// Loads take no lock to read it: they ask whether it is locked, read, and
// then check that no writer came meanwhile (the lock asked again, the
// file's size and times unchanged). Every writer stamps the file's
// modification time with a fine clock, so that two writes within one tick
// of the file system's own clock still differ.
//
// The lock's holder is told apart by its range: a save locks the whole
// file (lockf), a load that rewrites the file after a flash read locks a
// range of its own. A load's hold lasts one flash read, so saves and loads
// wait for it briefly instead of backing off.
#pragma once

#include <sys/stat.h>

#include "platform/Fd.h"

namespace om::flash {

// Opens the cache file for reading (O_RDONLY) or writing (O_RDWR, created
// with O_EXCL and mode 0700 when `create` is set and it is missing). A file
// that is not to be trusted (see Trusted) is removed and, for `create`,
// made anew. `st` receives its status. Not found: errno ENOENT.
Fd OpenCacheFile(int access, bool create, struct stat *st);

// Only a regular file of the effective user with one link that no one
// else may write holds what the flash holds: anything else at the path
// may have been planted in the shared /tmp.
bool Trusted(const struct stat &st);

// Removes the path when it still names the file open on `fd`. Safe only
// under a write lock of either kind on that file, which every remover
// takes: then no one else can remove the file or put another at the path
// between the check and the unlink.
void RemoveIfStill(int fd);
// Whether the path still names the file open on `fd`, with one link.
bool StillThePath(int fd);

enum class Holder { kNone, kSave, kLoad };
// Who holds a lock that conflicts with a write lock over the whole file.
// A failed question counts as a save.
Holder LockHolder(int fd);

// The exclusive save lock (lockf F_TLOCK over the whole file); no waiting.
bool TryExclusiveLock(int fd);
void Unlock(int fd);
// The lock of a load that rewrites the file after reading the flash.
bool TryLoadLock(int fd);

// Writes the image as the file's whole contents and stamps the
// modification time.
bool WriteImage(int fd, const struct stat &before, const void *data, unsigned length);

// Whether the file changed between the two status records.
bool Changed(const struct stat &a, const struct stat &b);

// The back-off between lock attempts: 1 to 4 whole seconds.
void BackOff();
// The pause between questions while a load holds the lock.
void BriefWait();

}  // namespace om::flash
