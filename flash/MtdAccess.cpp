// Streaming access to one MTD partition, and the bad-block step that every
// whole-partition operation runs first.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mtd/mtd-user.h>

#include "OmCgi.h"
#include "flash/FlashLog.h"
#include "flash/PartitionNode.h"
#include "flash/SigpipeHold.h"
#include "platform/Platform.h"

using om::flash::BlockUsable;
namespace platform = om::platform;

extern "C" {

OMCGI_API struct mtd_info_user meminfo;
OMCGI_API struct erase_info_user einfo;
OMCGI_API int flash_percentage;
OMCGI_API char sromfsdnd[14] = "/tmp/romfsdnd";
OMCGI_API char scfgdnd[13] = "/tmp/scfgdnd";
OMCGI_API char lddnd[11] = "/tmp/lddnd";
OMCGI_API char scfgdndf[14] = "/tmp/scfgdndf";

}  // extern "C"

namespace {

constexpr int kMaxIndex = 17;

// Sizes assumed before the device answers; a successful open replaces them.
constexpr unsigned kPartitionSize[kMaxIndex + 1] = {
    5242880, 1,     2097152, 5242880, 8192,   8192,    8192,    8192,    65536,
    65536,   131072, 131072, 5242880, 5242880, 1572864, 65536, 65536, 65536};

// Where OmEraseFlashFs stops: the size of the partition opened last.
unsigned gEraseLimit;

}  // namespace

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
  return node.Release();
}

OMCGI_API unsigned int OmEraseFlashFs(int fd) {
  if (einfo.start >= gEraseLimit) return 0;
  const om::flash::SigpipeHold hold;
  // The driver refuses to erase a block marked bad, so it is only reported.
  if (!BlockUsable(fd, einfo.start)) {
    std::perror("erase");
  } else if (platform::MtdErase(fd, &einfo) != 0) {
    std::perror("erase");
  }
  einfo.start += einfo.length;
  std::fprintf(stderr, "erase %d\n", static_cast<int>(einfo.start));
  return einfo.start;
}

OMCGI_API int OmWriteFlashFs(int fd, const void *data, unsigned int length) {
  const om::flash::SigpipeHold hold;
  if (meminfo.type != MTD_NANDFLASH)
    return static_cast<int>(platform::Write(fd, data, length));

  const off_t here = platform::Seek(fd, 0, SEEK_CUR);
  if (here < 0) return -1;
  if (length == 0) return 0;
  const unsigned erasesize = meminfo.erasesize;
  const auto *bytes = static_cast<const unsigned char *>(data);
  unsigned p = static_cast<unsigned>(here);
  unsigned b = p - p % erasesize;
  unsigned s = 0;
  for (;;) {
    while (!BlockUsable(fd, b)) {
      b += erasesize;
      if (b > meminfo.size) {
        std::fputs("too many bad block over file size\n", stderr);
        return -1;
      }
      std::fprintf(stderr, "bakblock:%d", static_cast<int>(b));
      // A position that cannot be reached would put data in the wrong block.
      if (platform::Seek(fd, static_cast<off_t>(b), SEEK_SET) < 0) return -1;
      p = b;
    }
    const unsigned e = b + erasesize;
    const unsigned n = std::min(e - p, length - s);
    const ssize_t w = platform::Write(fd, bytes + s, n);
    if (w != static_cast<ssize_t>(n)) {
      // Lost data must not be reported as written.
      if (w < 0) std::perror("flash write:");
      return -1;
    }
    s += n;
    p = b = e;
    if (s >= length) return static_cast<int>(s);
  }
}

OMCGI_API int OmWriteEofFlashFs(int fd, int offset, int value) {
  if (platform::Seek(fd, offset, SEEK_SET) < 0) return -1;
  const unsigned char byte = static_cast<unsigned char>(value);
  return static_cast<int>(platform::Write(fd, &byte, 1));
}

OMCGI_API int OmCloseFlashFs(int fd) {
  platform::Close(fd);
  platform::Unlink(sromfsdnd);
  om::flash::EndStream();
  return 0;
}

OMCGI_API int OmNandSkipBadBlock(int fd, unsigned int offset) {
  if (platform::MtdGetInfo(fd, &meminfo) != 0) {
    OM_FLASH_LOG("ioctl MEMGETINFO fail: %s", std::strerror(errno));
    return -1;
  }
  if (meminfo.type != MTD_NANDFLASH) return static_cast<int>(offset);
  while (!BlockUsable(fd, offset)) {
    offset += meminfo.erasesize;
    if (offset > meminfo.size) {
      OM_FLASH_LOG("too many bad block over file size");
      return -1;
    }
    if (platform::Seek(fd, static_cast<off_t>(offset), SEEK_SET) < 0) {
      OM_FLASH_LOG("lseek fail:%s, too many bad block over file size", std::strerror(errno));
      return -1;
    }
  }
  return static_cast<int>(offset);
}

}  // extern "C"
