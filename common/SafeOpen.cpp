#include "common/SafeOpen.h"

#include <cstring>
#include <fcntl.h>

namespace om {
namespace {

// Folders where any local user may create files: a table that a page
// program keeps there is as exposed as the device's own files in /tmp.
bool InSharedFolder(const char *path) {
  return std::strncmp(path, "/tmp/", 5) == 0 || std::strncmp(path, "/var/tmp/", 9) == 0;
}

}  // namespace

int OpenTextFile(const char *path, struct stat &st, Folder folder) {
  const bool shared = folder == Folder::kShared || InSharedFolder(path);
  // O_NONBLOCK keeps the open from blocking on a FIFO. It stays set: on
  // regular files and directories it changes no read, and a FIFO of the
  // device's own reads what its writer has given.
  const int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | (shared ? O_NOFOLLOW : 0);
  OpenStep step;
  return OpenChecked(
             path, flags, 0, st,
             [shared](int, const struct stat &s) { return !shared || S_ISREG(s.st_mode); },
             EINVAL, step)
      .release();
}

}  // namespace om
