// Host build: the sandbox root under which absolute paths are resolved.
#pragma once

#include <cstddef>

namespace om::host {

const char *Root();
// "<root>/mtd/mtd<index>.<ext>"
bool SimFilePath(int index, const char *ext, char *out, std::size_t size);
// False while a test has taken unnamed files (O_TMPFILE) away.
bool UnnamedFiles();

}  // namespace om::host
