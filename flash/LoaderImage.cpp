// The boot loader image (partition 8): written and read whole, without any
// report, through the node "/tmp/lddnd".
#include <cerrno>
#include <fcntl.h>

#include "OmCgi.h"
#include "flash/ImageRead.h"
#include "flash/PartitionNode.h"
#include "platform/Platform.h"

namespace {

// The write erases exactly this much from the first usable block.
constexpr int kLoaderEraseLength = 8192;

}  // namespace

extern "C" {

OMCGI_API int OmFsWriteLoaderPartition(const void *data, int length) {
  // Bytes behind the erased range would be programmed over old contents.
  if (length < 0 || length > kLoaderEraseLength) {
    errno = EINVAL;
    return -1;
  }
  om::flash::PartitionNode node;
  if (!node.Create(lddnd, OM_MTD_INDEX_LOADER) || !node.Open(O_RDWR)) return -1;
  const int first = node.FirstUsableBlock();
  if (first < 0) return -1;

  erase_info_user erase{};
  erase.start = static_cast<unsigned>(first);
  erase.length = kLoaderEraseLength;
  if (om::platform::MtdErase(node.fd(), &erase) != 0) return -1;
  const ssize_t n = om::platform::Write(node.fd(), data, static_cast<unsigned>(length));
  if (n != length) return -1;
  return 0;
}

OMCGI_API int OmFsReadLoaderPartition(void *buffer, int length) {
  return om::flash::ReadPartitionImage(lddnd, OM_MTD_INDEX_LOADER, buffer, length);
}

}  // extern "C"
