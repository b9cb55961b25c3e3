// Whether another process has a file open, from the descriptors under
// /proc: the kernel's own answer, for a node that carries no mark.
#pragma once

#include <sys/types.h>

namespace om::platform::proc {

// 1 when a process other than this one has the file `dev`/`ino` open, 0
// when none has, -1 (errno set) when /proc cannot be read. Processes whose
// descriptors this user may not look at are passed over: the nodes this
// asks about have no permission bits, so only a process that may override
// permissions can hold one, and such a process is this library's user on
// the device.
int HeldOpen(dev_t dev, ino_t ino);

}  // namespace om::platform::proc
