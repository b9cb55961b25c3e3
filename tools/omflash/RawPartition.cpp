#include "RawPartition.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "OmCgi.h"
// The tool's own reads, queries and erases go through the library's seam,
// so that they meet the same device (or simulated flash) as the library.
#include "platform/Platform.h"

namespace omflash {
namespace {

std::string Why(const std::string &what) { return what + ": " + std::strerror(errno); }

std::string Where(const Partition &p, unsigned offset) {
  return "partition " + std::to_string(p.index) + " at " + Hex(offset);
}

}  // namespace

std::string OpenHint(int index, int err) {
  switch (err) {
    case ENODEV:
    case ENXIO:
#ifdef OMCGI_PLATFORM_HOST
      return " (no such partition here: 'omflash sim show' lists them, 'omflash sim create' makes one)";
#else
      return " (the kernel has no MTD partition " + std::to_string(index) + ": see /proc/mtd)";
#endif
    case EACCES:
    case EPERM: return " (making the device node needs root: run omflash as root)";
    case EEXIST:
    case EBUSY: return " (another program is using the partition: try again)";
    default: return "";
  }
}

std::string Hex(unsigned offset) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08x", offset);
  return text;
}

bool OpenPartition(int index, Partition &p, std::string &why) {
  errno = 0;
  meminfo = mtd_info_user{};
  const int fd = OmOpenFlashFs(index);
  if (fd < 0) {
    const int err = errno ? errno : EIO;
    why = "opening partition " + std::to_string(index) + " failed: " + std::strerror(err) + OpenHint(index, err);
    return false;
  }
  p.index = index;
  p.fd = fd;
  p.size = meminfo.size;
  p.erasesize = meminfo.erasesize;
  p.nand = meminfo.type == MTD_NANDFLASH;
  if (p.erasesize == 0 || p.size % p.erasesize != 0) {
    why = "partition " + std::to_string(index) + " reports " + std::to_string(p.size) +
          " bytes in erase blocks of " + std::to_string(p.erasesize) + ", which omflash cannot walk";
    std::string ignored;
    ClosePartition(p, ignored);
    return false;
  }
  return true;
}

bool ClosePartition(Partition &p, std::string &why) {
  if (p.fd < 0) return true;
  errno = 0;
  const int rc = OmCloseFlashFs(p.fd);
  p.fd = -1;
  if (rc == 0) return true;
  why = Why("closing partition " + std::to_string(p.index));
  return false;
}

int BlockBad(const Partition &p, unsigned offset, std::string &why) {
  if (!p.nand) return 0;
  const int bad = om::platform::MtdGetBadBlock(p.fd, offset);
  if (bad < 0) {
    why = Why("asking whether the block of " + Where(p, offset) + " is bad (MEMGETBADBLOCK) failed");
    return -1;
  }
  return bad != 0 ? 1 : 0;
}

bool ReadAt(const Partition &p, unsigned offset, unsigned char *data, unsigned length, std::string &why) {
  if (om::platform::Seek(p.fd, offset, SEEK_SET) < 0) {
    why = Why("seeking to " + Where(p, offset) + " failed");
    return false;
  }
  for (unsigned done = 0; done < length;) {
    const ssize_t n = om::platform::Read(p.fd, data + done, length - done);
    if (n < 0) {
      why = Why("reading " + Where(p, offset + done) + " failed");
      return false;
    }
    if (n == 0) {
      why = "reading " + Where(p, offset + done) + " failed: the partition ended early";
      return false;
    }
    done += static_cast<unsigned>(n);
  }
  return true;
}

bool EraseBlock(const Partition &p, unsigned offset, std::string &why) {
  const erase_info_user block{offset, p.erasesize};
  if (om::platform::MtdErase(p.fd, &block) == 0) return true;
  why = Why("erasing the block of " + Where(p, offset) + " (MEMERASE) failed");
  return false;
}

}  // namespace omflash
