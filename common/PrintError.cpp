#include "common/PrintError.h"

#include <cerrno>
#include <cstdio>

namespace om {

void PrintError(const char *prefix) {
  const int saved = errno;
  std::perror(prefix);
  errno = saved;
}

}  // namespace om
