// The OSD image (partition 10) written and read whole through the node
// "/tmp/scfgdnd", which it shares with the configuration operations. The
// write tells its progress on standard output: in a CGI program those lines
// are part of the page.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>

#include "OmCgi.h"
#include "flash/FlashLog.h"
#include "flash/ImageRead.h"
#include "flash/PartitionNode.h"
#include "flash/SigpipeHold.h"
#include "platform/Platform.h"

namespace {

constexpr unsigned kPieceSize = 1024;

// Erases as many blocks from `first` on as `length` bytes need (at least
// one), then writes the image in pieces of kPieceSize.
bool EraseAndWrite(int fd, unsigned first, const unsigned char *data, unsigned length) {
  const unsigned erasesize = meminfo.erasesize;
  // An image that cannot fit must not cost the image already stored.
  if (erasesize == 0 || first > meminfo.size || length > meminfo.size - first) {
    errno = EFBIG;
    return false;
  }
  erase_info_user erase{};
  erase.start = first;
  erase.length = erasesize;
  std::puts("enter middle");
  do {
    if (om::platform::MtdErase(fd, &erase) != 0) return false;
    erase.start += erasesize;
  } while (erase.start - first < length);

  for (unsigned done = 0; done < length;) {
    const unsigned n = std::min(kPieceSize, length - done);
    if (om::platform::Write(fd, data + done, n) != static_cast<ssize_t>(n)) return false;
    done += n;
  }
  return true;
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
  if (!node.Open(O_RDWR)) {
    std::printf("open2 error =%s\n", std::strerror(errno));
    return -1;
  }
  const int first = node.FirstUsableBlock();
  if (first < 0 ||
      !EraseAndWrite(node.fd(), static_cast<unsigned>(first),
                     static_cast<const unsigned char *>(data), length)) {
    const int saved = errno;
    OM_FLASH_LOG("OmFsWriteOsdPartition Error.");
    std::puts("OmFsWriteOsdPartition Error.");
    errno = saved;
    return -1;
  }
  node.CloseFd();
  node.RemoveNode();
  std::puts("leave OmFsWriteOsdPartition");
  return 0;
}

OMCGI_API int OmFsReadOsdPartition(void *buffer, int length) {
  return om::flash::ReadPartitionImage(scfgdnd, OM_MTD_INDEX_OSD, buffer, length);
}

OMCGI_API int OmApiUploadOsd(const void *data, int length) {
  return OmFsWriteOsdPartition(data, static_cast<unsigned>(length));
}

}  // extern "C"
