// The two kinds of lock of the slot files, each waited for a bounded time
// (platform::LockWaitMillis): the lock of one slot file, which a refresh
// holds while it rewrites the record and a judge while it reads and
// removes it, and the lock of the slot names, which a new login holds
// while it gives its record a slot name and a removal while it checks and
// unlinks one. See session/slot-protocol.md.
#pragma once

#include <fcntl.h>

#include "platform/Fd.h"

namespace om::session {

// Takes (F_RDLCK, F_WRLCK) or drops (F_UNLCK) the lock of the open file
// over the whole file. False when another process holds it for longer
// than the bound (errno EAGAIN) or the request fails (its errno).
bool LockSlotFile(int fd, short type);

// The lock of the slot names, on "/var/log/session.lock", held while in
// scope. The file is made on first use and never removed; one that is not
// the library's own (common/SafeOpen.h, OwnFile) is never locked.
class NamesLock {
 public:
  NamesLock();
  NamesLock(const NamesLock &) = delete;
  NamesLock &operator=(const NamesLock &) = delete;
  // False (errno set: EAGAIN after the bound, EPERM for a file that is
  // not the library's own, or what open or fcntl said).
  bool held() const { return fd_.ok(); }

 private:
  Fd fd_;
};

}  // namespace om::session
