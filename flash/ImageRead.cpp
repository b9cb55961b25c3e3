/*
 * Reads a partition by chaining node creation, opening, the bad-block step and the read; the first
 * step to fail ends it with -1.
 */
#include "flash/ImageRead.h"

#include <cerrno>
#include <fcntl.h>

#include "flash/ImageBlocks.h"

namespace om::flash {

int ReadPartition(const char *path, int index, void *buffer, int length, PartitionNode::Layout layout) {
  // Cast to unsigned below, a length of -1 would ask for 4294967295 bytes.
  if (length < 0) {
    errno = EINVAL;
    return -1;
  }
  PartitionNode node;
  if (!node.Create(path, index) || !node.Open(O_RDONLY)) return -1;
  const int first = node.FirstUsableBlock();
  if (first < 0) return -1;
  return node.ReadExactly(buffer, static_cast<unsigned>(length), static_cast<unsigned>(first),
                          layout)
             ? 0
             : -1;
}

}  // namespace om::flash
