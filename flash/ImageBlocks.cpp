#include "flash/ImageBlocks.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mtd/mtd-user.h>

#include "OmCgi.h"
#include "flash/FlashLog.h"
#include "platform/Platform.h"

namespace om::flash {
namespace {

// The largest NAND page that an incomplete last page can be held for;
// larger pages are written as they come and left to the driver.
constexpr unsigned kMaxPage = 16384;

// One image is written at a time in a process (the flash layer's state is
// process-wide): the descriptor it goes to and its held-back page.
struct Held {
  int fd = -1;
  unsigned length = 0;
  unsigned char bytes[kMaxPage];
};
Held gHeld;

bool IsNand() { return meminfo.type == MTD_NANDFLASH; }

bool Program(int fd, const unsigned char *bytes, unsigned n, bool report) {
  const ssize_t w = platform::Write(fd, bytes, n);
  if (w == static_cast<ssize_t>(n)) return true;
  // Lost data must not be reported as written.
  if (w < 0) {
    if (report) std::perror("flash write:");
  } else {
    errno = EIO;
  }
  return false;
}

// One report of a walk (`text` may be nullptr: none). errno stays.
[[gnu::cold]] void Say(const StepReports &r, const char *text, ...) {
  if (text == nullptr) return;
  const int saved = errno;
  va_list ap;
  va_start(ap, text);
  if (r.log) {
    LogLine("OmFlashApi", __LINE__, "ERROR", text, ap);
  } else {
    std::vfprintf(stderr, text, ap);
  }
  va_end(ap);
  errno = saved;
}

// The image writes and reads say nothing but a failed query.
constexpr StepReports kQuietReports{true, nullptr, nullptr, nullptr, ENOSPC, "ioctl MEMGETBADBLOCK fail: %s"};
// OmNandSkipBadBlock's log lines.
constexpr StepReports kSkipReports{true, "too many bad block over file size", nullptr,
                                   "lseek fail:%s, too many bad block over file size", 0,
                                   "ioctl MEMGETBADBLOCK fail: %s"};

bool UsableFrom(int fd, unsigned &b, bool report, const BlockMap *map) {
  return StepToUsable(fd, b, report ? kStreamReports : kQuietReports, map);
}

Block Answer(int fd, unsigned offset, const StepReports &reports, const BlockMap *map) {
  return map != nullptr ? map->At(offset) : AskBlock(fd, offset, reports);
}

}  // namespace

const StepReports kStreamReports{false, "too many bad block over file size\n", "bakblock:%d", nullptr, ENOSPC,
                                 "ioctl MEMGETBADBLOCK fail: %s\n"};

Block AskBlock(int fd, unsigned offset, const StepReports &reports) {
  if (!IsNand()) return Block::kUsable;
  if (offset >= meminfo.size) return Block::kBad;
  const int answer = platform::MtdGetBadBlock(fd, static_cast<long long>(offset));
  if (answer == 0) return Block::kUsable;
  if (answer > 0) return Block::kBad;
  Say(reports, reports.unanswered, std::strerror(errno));
  return Block::kUnknown;
}

bool BlockMap::Walk(int fd, unsigned first, unsigned length) {
  erasesize_ = meminfo.erasesize;
  bad_count_ = 0;
  std::memset(bad_, 0, sizeof bad_);
  if (erasesize_ == 0) {
    errno = EINVAL;
    return false;
  }
  first_ = first - first % erasesize_;
  end_ = first_;
  // The first block is the bad-block step's answer.
  for (unsigned b = first_, held = 0; b < meminfo.size; b += erasesize_) {
    const unsigned n = (b - first_) / erasesize_;
    if (n >= kBlocks) break;
    const Block block = b == first_ ? Block::kUsable : AskBlock(fd, b, kQuietReports);
    if (block == Block::kUnknown) return false;
    end_ = b + erasesize_;
    if (block == Block::kBad) {
      bad_[n / 64] |= std::uint64_t{1} << (n % 64);
      ++bad_count_;
      continue;
    }
    held += erasesize_;
    if (held >= length) return true;
  }
  errno = EFBIG;
  return false;
}

Block BlockMap::At(unsigned offset) const {
  if (offset < first_ || offset >= end_) return Block::kUnknown;
  const unsigned n = (offset - first_) / erasesize_;
  return (bad_[n / 64] >> (n % 64)) & 1 ? Block::kBad : Block::kUsable;
}

// The block at `offset` is bad: steps on to the next usable one.
[[gnu::cold]] static bool StepFromBad(int fd, unsigned &offset, const StepReports &reports,
                                      const BlockMap *map) {
  for (;;) {
    offset += meminfo.erasesize;
    if (offset > meminfo.size) {
      Say(reports, reports.past_end);
      if (reports.past_end_errno != 0) errno = reports.past_end_errno;
      return false;
    }
    Say(reports, reports.stepped, static_cast<int>(offset));
    // A position that cannot be reached would put data in the wrong block.
    if (platform::Seek(fd, static_cast<off_t>(offset), SEEK_SET) < 0) {
      Say(reports, reports.unreachable, std::strerror(errno));
      return false;
    }
    const Block block = Answer(fd, offset, reports, map);
    if (block == Block::kUsable) return true;
    if (block == Block::kUnknown) {
      if (map != nullptr) errno = EFBIG;  // past the walked blocks
      return false;
    }
  }
}

bool StepToUsable(int fd, unsigned &offset, const StepReports &reports, const BlockMap *map) {
  const Block block = Answer(fd, offset, reports, map);
  if (block == Block::kUsable) return true;
  if (block == Block::kUnknown) {
    if (map != nullptr) errno = EFBIG;
    return false;
  }
  return StepFromBad(fd, offset, reports, map);
}

int SkipBadBlocks(int fd, unsigned offset) {
  if (platform::MtdGetInfo(fd, &meminfo) != 0) {
    OM_FLASH_LOG("ioctl MEMGETINFO fail: %s", std::strerror(errno));
    return -1;
  }
  if (meminfo.type != MTD_NANDFLASH) return static_cast<int>(offset);
  return StepToUsable(fd, offset, kSkipReports) ? static_cast<int>(offset) : -1;
}

// Whole pages, as nandwrite writes them.
unsigned WritePage() {
  const unsigned w = meminfo.writesize;
  return IsNand() && w > 1 && w <= kMaxPage && meminfo.erasesize % w == 0 ? w : 1;
}

bool EraseImageBlocks(int fd, const BlockMap &map) {
  const unsigned E = meminfo.erasesize;
  for (unsigned b = map.begin(); b < map.end(); b += E) {
    if (map.At(b) != Block::kUsable) continue;
    const erase_info_user request{b, E};
    if (platform::MtdErase(fd, &request) != 0) return false;
  }
  return true;
}

void BeginImage(int fd) {
  gHeld.fd = fd;
  gHeld.length = 0;
}

bool ImageHeld(int fd) { return gHeld.length != 0 && gHeld.fd != fd; }

int WriteImage(int fd, const void *data, unsigned length, bool report, const BlockMap *map) {
  if (!IsNand()) return static_cast<int>(platform::Write(fd, data, length));
  if (gHeld.fd != fd) BeginImage(fd);
  const off_t here = platform::Seek(fd, 0, SEEK_CUR);
  if (here < 0) return -1;
  if (length == 0) return 0;
  const unsigned E = meminfo.erasesize, page = WritePage();
  if (E == 0) {
    errno = EINVAL;
    return -1;
  }
  const auto *bytes = static_cast<const unsigned char *>(data);
  unsigned p = static_cast<unsigned>(here);
  unsigned b = p - p % E;
  unsigned s = 0;
  for (;;) {
    const unsigned start = b;
    if (!UsableFrom(fd, b, report, map)) {
      gHeld.length = 0;
      return -1;
    }
    if (b != start) p = b;
    const unsigned e = b + E;
    while (s < length && p < e) {
      if (gHeld.length != 0 || length - s < page) {
        const unsigned k = std::min(page - gHeld.length, length - s);
        std::memcpy(gHeld.bytes + gHeld.length, bytes + s, k);
        gHeld.length += k;
        s += k;
        if (gHeld.length < page) return static_cast<int>(length);
        gHeld.length = 0;
        if (!Program(fd, gHeld.bytes, page, report)) return -1;
        p += page;
      } else {
        unsigned n = std::min(e - p, length - s);
        n -= n % page;
        if (!Program(fd, bytes + s, n, report)) return -1;
        s += n;
        p += n;
      }
    }
    if (s >= length) return static_cast<int>(length);
    b = e;
  }
}

int FinishImage(int fd, bool report) {
  if (gHeld.fd != fd || gHeld.length == 0) {
    if (gHeld.fd == fd) gHeld.fd = -1;
    return 0;
  }
  const unsigned page = WritePage();
  std::memset(gHeld.bytes + gHeld.length, 0xFF, page - gHeld.length);
  gHeld.length = 0;
  gHeld.fd = -1;
  return Program(fd, gHeld.bytes, page, report) ? 0 : -1;
}

bool ReadAll(int fd, void *buffer, unsigned length) {
  auto *out = static_cast<unsigned char *>(buffer);
  // A character device may hand out less than asked; only the
  // partition's end or an error makes the read short.
  for (unsigned done = 0; done < length;) {
    const ssize_t n = platform::Read(fd, out + done, length - done);
    if (n <= 0) return false;
    done += static_cast<unsigned>(n);
  }
  return true;
}

int ReadImage(int fd, unsigned first, void *buffer, unsigned length, bool step) {
  auto *out = static_cast<unsigned char *>(buffer);
  const unsigned E = meminfo.erasesize;
  // Flash that is not NAND is one run of bytes.
  const bool stepping = step && IsNand() && E != 0;
  unsigned p = first, got = 0;
  while (got < length) {
    if (stepping && p % E == 0 && p != first) {
      unsigned b = p;
      if (!UsableFrom(fd, b, false, nullptr)) return -1;
      p = b;
    }
    const unsigned room = stepping ? E - p % E : length - got;
    const unsigned want = std::min(room, length - got);
    if (!ReadAll(fd, out + got, want)) return -1;
    got += want;
    p += want;
  }
  return 0;
}

}  // namespace om::flash

extern "C" OMCGI_API int OmNandSkipBadBlock(int fd, unsigned int offset) {
  return om::flash::SkipBadBlocks(fd, offset);
}
