// Opening a file that someone else may have planted or replaced: the text
// files, the configuration cache and the session slots all open, ask
// fstat() what they got, and refuse what their rules do not allow (a FIFO
// that would block, a device that would feed without end, a file of
// another owner). The open flags (O_NOFOLLOW, O_NONBLOCK) and the rule
// are each caller's; the sequence and its error paths are this one.
#pragma once

#include <cerrno>
#include <sys/stat.h>
#include <sys/types.h>

#include "platform/Fd.h"
#include "platform/Platform.h"

namespace om {

// Which step refused the file (kNone: it was opened).
enum class OpenStep { kNone, kOpen, kStat, kRule };

// open(path, flags, mode), then fstat into `st`: the descriptor when
// `rule(fd, st)` accepts it. Otherwise nothing stays open, `at` names the
// step, and errno is that of open or fstat, or `refusal` when the rule
// said no.
template <typename Rule>
[[gnu::always_inline]] inline Fd OpenChecked(const char *path, int flags, mode_t mode, struct stat &st, Rule &&rule,
                                             int refusal, OpenStep &at) {
  Fd fd(platform::Open(path, flags, mode));
  if (!fd.ok()) {
    at = OpenStep::kOpen;
    return fd;
  }
  if (platform::FStat(fd.get(), &st) != 0) {
    // A close that succeeds leaves errno as fstat left it.
    at = OpenStep::kStat;
    fd.Reset();
    return fd;
  }
  if (!rule(fd.get(), st)) {
    at = OpenStep::kRule;
    fd.Reset();
    errno = refusal;
    return fd;
  }
  at = OpenStep::kNone;
  return fd;
}

// A file that only this program's user can have put there and written:
// a regular file of `owner` (the effective user), one name, writable by
// nobody else. Anything else at a path in a folder that others may write
// is not the library's own, whatever it holds.
inline bool OwnFile(const struct stat &st, uid_t owner) {
  return S_ISREG(st.st_mode) && st.st_uid == owner && st.st_nlink == 1 && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Where a text file lives: the device's own folders, or a folder such as
// /tmp where any local user may plant a file or a symbolic link.
enum class Folder { kOwn, kShared };

// Opens a key/value file, template or small text file for reading, as
// open() would, without ever blocking in the open: a FIFO without a writer
// then reads as empty. In the device's own folders any kind of file is
// read, a device or a FIFO as much as a regular file (a directory reads as
// empty). In a shared folder (kShared, or a path under /tmp/ or /var/tmp/)
// only a regular file reached without a symbolic link is read: anyone may
// plant a FIFO, a device or a link there, which would hang the page
// program, feed it without end or show another file's bytes. The
// descriptor, or -1 (errno set, EINVAL for a refused file); `st` receives
// what fstat() said of it.
int OpenTextFile(const char *path, struct stat &st, Folder folder = Folder::kOwn);

}  // namespace om
