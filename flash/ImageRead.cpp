#include "flash/ImageRead.h"

#include <cerrno>
#include <cstddef>
#include <fcntl.h>

#include "flash/PartitionNode.h"
#include "platform/Platform.h"

namespace om::flash {

int ReadPartitionImage(const char *path, int index, void *buffer, int length) {
  if (length < 0) {
    errno = EINVAL;
    return -1;
  }
  PartitionNode node;
  if (!node.Create(path, index) || !node.Open(O_RDONLY)) return -1;
  if (node.FirstUsableBlock() < 0) return -1;

  auto *out = static_cast<unsigned char *>(buffer);
  const auto want = static_cast<std::size_t>(length);
  std::size_t got = 0;
  // A character device may hand out less than asked; only the partition's
  // end or an error makes the image short.
  while (got < want) {
    const ssize_t n = platform::Read(node.fd(), out + got, want - got);
    if (n <= 0) return -1;
    got += static_cast<std::size_t>(n);
  }
  return 0;
}

}  // namespace om::flash
