// perror(3) that leaves errno as it was, for callers that return it or
// report it again: glibc's perror may change errno (to EINVAL when it
// cannot reopen a write-only standard error) even as it prints.
#pragma once

namespace om {

// "prefix: <errno's text>" on standard error; errno unchanged.
void PrintError(const char *prefix);

}  // namespace om
