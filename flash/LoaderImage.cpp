// The boot loader image (partition 8): written and read whole, without any
// report, through the node "/tmp/lddnd".
#include <cerrno>
#include <fcntl.h>

#include "OmCgi.h"
#include "flash/ImageBlocks.h"
#include "flash/ImageRead.h"
#include "flash/PartitionNode.h"
#include "flash/SigpipeHold.h"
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
  namespace flash = om::flash;
  // The bad-block step's log line must not end the process with its node
  // left behind.
  const flash::SigpipeHold hold;
  flash::PartitionNode node;
  if (!node.Create(lddnd, OM_MTD_INDEX_LOADER) || !node.Open(O_RDWR)) return -1;
  const int first = node.FirstUsableBlock();
  if (first < 0) return -1;
  const unsigned start = static_cast<unsigned>(first), E = meminfo.erasesize;
  // The driver would refuse such an erase; saying so before any request
  // keeps the stored loader whole.
  if (E == 0 || kLoaderEraseLength % E != 0) {
    errno = EINVAL;
    return -1;
  }
  // An unfinished stream in this process keeps its held page.
  if (flash::ImageHeld(node.fd())) {
    errno = EBUSY;
    return -1;
  }
  // Blocks smaller than the loader: a bad one among them would stop the
  // erase half way. Each block is asked about once, before the erase; the
  // write goes by those answers.
  flash::BlockMap map;
  if (!map.Walk(node.fd(), start, kLoaderEraseLength)) return -1;
  if (!map.Whole()) {
    errno = EIO;
    return -1;
  }
  if (!node.EraseRun(start, kLoaderEraseLength)) return -1;
  // NAND takes whole pages: the last one is filled up with 0xFF.
  return node.WriteAll(data, static_cast<unsigned>(length), flash::PartitionNode::Layout::kImage, nullptr, 0,
                       &map)
             ? 0
             : -1;
}

OMCGI_API int OmFsReadLoaderPartition(void *buffer, int length) {
  return om::flash::ReadPartition(lddnd, OM_MTD_INDEX_LOADER, buffer, length);
}

}  // extern "C"
