// Streaming access to one MTD partition (the bad-block step that every
// whole-partition operation runs first is in ImageBlocks.cpp).
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mtd/mtd-user.h>

#include "OmCgi.h"
#include "flash/FlashLog.h"
#include "flash/ImageBlocks.h"
#include "flash/PartitionNode.h"
#include "flash/SigpipeHold.h"
#include "flash/StreamErase.h"
#include "platform/Platform.h"

namespace platform = om::platform;

namespace {

constexpr int kMaxIndex = 17;

// Sizes assumed before the device answers; a successful open replaces them.
constexpr unsigned kPartitionSize[kMaxIndex + 1] = {
    5242880, 1,     2097152, 5242880, 8192,   8192,    8192,    8192,    65536,
    65536,   131072, 131072, 5242880, 5242880, 1572864, 65536, 65536, 65536};

// Where OmEraseFlashFs stops: the size of the partition opened last.
unsigned gEraseLimit;

// The stream opened last, and the errno of the first block its erase left
// unerased without its being marked bad (0: none).
int gStreamFd = -1;
int gEraseError;

// A write after such a block is refused: it could land on old bits.
bool RefusedAfterErase(int fd) {
  if (om::flash::StreamEraseError(fd) == 0) return false;
  errno = EIO;
  std::perror("flash write:");
  return true;
}

}  // namespace

int om::flash::StreamEraseError(int fd) { return fd == gStreamFd ? gEraseError : 0; }

extern "C" {

OMCGI_API int OmOpenFlashFs(int index) {
  if (index < 0 || index > kMaxIndex) {
    errno = EINVAL;
    return -1;
  }
  gEraseLimit = kPartitionSize[index];
  einfo.start = 0;
  einfo.length = 65536;

  om::flash::PartitionNode node;
  if (!node.Create(sromfsdnd, index) || !node.Open(O_RDWR)) return -1;
  if (platform::MtdGetInfo(node.fd(), &meminfo) != 0) return -1;
  einfo.length = meminfo.erasesize;
  gEraseLimit = meminfo.size;
  flash_percentage = static_cast<int>(meminfo.size);
  om::flash::BeginImage(node.fd());  // nothing of an unclosed stream carries over
  gStreamFd = node.fd();
  gEraseError = 0;
  return node.Release();
}

OMCGI_API unsigned int OmEraseFlashFs(int fd) {
  if (einfo.start >= gEraseLimit) return 0;
  const om::flash::SigpipeHold hold;
  // The driver refuses to erase a block marked bad, so it is only
  // reported. A block that could not be asked about, or not erased, is
  // remembered: it may still hold old data.
  using om::flash::Block;
  const Block block = om::flash::AskBlock(fd, einfo.start, om::flash::kStreamReports);
  if (block == Block::kBad) {
    // The driver's own answer to erasing a bad block: the line tells why
    // the block was passed over, not a stale errno ("Success").
    errno = EIO;
    std::perror("erase");
  } else if (block == Block::kUnknown || platform::MtdErase(fd, &einfo) != 0) {
    const int err = errno;
    std::perror("erase");
    if (fd == gStreamFd && gEraseError == 0) gEraseError = err;
    errno = err;
  }
  einfo.start += einfo.length;
  std::fprintf(stderr, "erase %d\n", static_cast<int>(einfo.start));
  return einfo.start;
}

// On NAND the data goes over usable blocks in whole pages; an incomplete
// last page waits for the next piece, and the close writes it.
OMCGI_API int OmWriteFlashFs(int fd, const void *data, unsigned int length) {
  const om::flash::SigpipeHold hold;
  if (RefusedAfterErase(fd)) return -1;
  return om::flash::WriteImage(fd, data, length, true);
}

OMCGI_API int OmWriteEofFlashFs(int fd, int offset, int value) {
  const om::flash::SigpipeHold hold;
  if (RefusedAfterErase(fd)) return -1;
  // A page held back belongs where the stream stands, not at `offset`.
  if (om::flash::FinishImage(fd, true) != 0) return -1;
  if (platform::Seek(fd, offset, SEEK_SET) < 0) return -1;
  const unsigned char byte = static_cast<unsigned char>(value);
  return static_cast<int>(platform::Write(fd, &byte, 1));
}

// -1 when the image's held-back last page could not be written: the
// stream would otherwise end short and be reported complete.
OMCGI_API int OmCloseFlashFs(int fd) {
  const om::flash::SigpipeHold hold;
  const int rc = om::flash::FinishImage(fd, true);
  const int saved = errno;
  platform::Close(fd);
  platform::Unlink(sromfsdnd);
  om::flash::EndStream();
  if (fd == gStreamFd) gStreamFd = -1;
  errno = saved;
  return rc;
}

}  // extern "C"
