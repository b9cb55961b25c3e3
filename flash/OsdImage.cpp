// The OSD image (partition 10) written and read whole through the node
// "/tmp/scfgdnd", which it shares with the configuration operations. The
// write tells its progress on standard output: in a CGI program those lines
// are part of the page.
//
// The streamed upload writes the same partition through "/tmp/romfsdnd".
// So that the two writers exclude each other, the whole write also holds
// the upload's node path (a marked node of its own there) while it works:
// an upload that opens meanwhile fails at its node, as a second upload
// does, and a whole write started during an upload fails at the same path.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>

#include "OmCgi.h"
#include "flash/FlashLog.h"
#include "flash/ImageBlocks.h"
#include "flash/ImageRead.h"
#include "flash/PartitionNode.h"
#include "flash/SigpipeHold.h"

namespace {

constexpr unsigned kPieceSize = 1024;

// Pieces of 1024 bytes, or of whole pages where NAND pages are larger.
unsigned PieceSize() {
  const unsigned page = om::flash::WritePage();
  return (kPieceSize + page - 1) / page * page;
}

// Erases as many usable blocks from the first usable one on as `length`
// bytes need (at least one), then writes the image in pieces; on NAND bad
// blocks are stepped over and the last page is filled up with 0xFF. Each
// block is asked about once, before anything is erased.
bool EraseAndWrite(om::flash::PartitionNode &node, const void *data, unsigned length) {
  namespace flash = om::flash;
  const int found = node.FirstUsableBlock();
  if (found < 0) return false;
  const unsigned first = static_cast<unsigned>(found);
  const int fd = node.fd();
  // An image that cannot fit must not cost the image already stored, nor
  // may an unfinished stream in this process lose its held page.
  if (flash::ImageHeld(fd)) {
    errno = EBUSY;
    return false;
  }
  flash::BlockMap map;
  if (!map.Walk(fd, first, length)) return false;
  std::puts("enter middle");
  if (!flash::EraseImageBlocks(fd, map)) return false;
  return node.WriteAll(data, length, flash::PartitionNode::Layout::kImage, nullptr, PieceSize(), &map);
}

}  // namespace

extern "C" {

OMCGI_API int OmFsWriteOsdPartition(const void *data, unsigned int length) {
  const om::flash::SigpipeHold hold;  // its progress lines must not cut it short
  std::puts("enter OmFsWriteOsdPartition");
  om::flash::PartitionNode node;
  if (!node.Create(scfgdnd, OM_MTD_INDEX_OSD)) {
    std::printf("open error =%s\n", std::strerror(errno));
    return -1;
  }
  // The upload's path, held for as long as this write's own node.
  om::flash::PartitionNode upload;
  if (!upload.Create(sromfsdnd, OM_MTD_INDEX_OSD)) {
    std::printf("open error =%s\n", std::strerror(errno));
    return -1;
  }
  if (!node.Open(O_RDWR)) {
    std::printf("open2 error =%s\n", std::strerror(errno));
    return -1;
  }
  if (!EraseAndWrite(node, data, length)) {
    const int saved = errno;
    OM_FLASH_LOG("OmFsWriteOsdPartition Error.");
    std::puts("OmFsWriteOsdPartition Error.");
    errno = saved;
    return -1;
  }
  node.CloseFd();
  node.RemoveNode();
  upload.RemoveNode();
  std::puts("leave OmFsWriteOsdPartition");
  return 0;
}

OMCGI_API int OmFsReadOsdPartition(void *buffer, int length) {
  return om::flash::ReadPartition(scfgdnd, OM_MTD_INDEX_OSD, buffer, length);
}

OMCGI_API int OmApiUploadOsd(const void *data, int length) {
  return OmFsWriteOsdPartition(data, static_cast<unsigned>(length));
}

}  // extern "C"
