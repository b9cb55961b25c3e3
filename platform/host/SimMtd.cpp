// Host build: MTD partitions simulated by image files with flash semantics.
//
// Each partition is two files under "<root>/mtd": the image (exactly the
// partition's size) and a small state record (geometry, bad blocks,
// injected faults, counters). State lives in files so that every process
// sees the same partitions; the state record is updated under flock.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "OmCgiHost.h"
#include "platform/Platform.h"
#include "platform/host/HostRoot.h"

namespace om::host {
namespace {

// The simulator's own descriptors (state records, images, nodes it looks
// into) close outside the call table: they are not the library's calls, so
// a test must neither count them nor fail them.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(const Fd &) = delete;
  Fd &operator=(const Fd &) = delete;
  ~Fd() { Reset(); }
  int get() const { return fd_; }
  bool ok() const { return fd_ >= 0; }
  void Reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

constexpr uint32_t kMagic = 0x4D544453;  // "SDTM"
constexpr int kMaxIndex = 63;
constexpr unsigned kMaxBad = 64;

struct SimState {
  uint32_t magic;
  uint32_t size, erasesize, writesize;
  int32_t type;
  uint32_t faults;
  uint32_t crash_at;
  uint32_t op_count;
  uint32_t bad_count;
  uint32_t bad[kMaxBad];
  OmHostMtdStats stats;
};

// Descriptors of open simulated nodes, and which partition each reaches.
struct OpenNode {
  int fd = -1;
  int index = -1;
};
OpenNode gNodes[32];

OpenNode *FindNode(int fd) {
  if (fd < 0) return nullptr;
  for (auto &n : gNodes)
    if (n.fd == fd) return &n;
  return nullptr;
}

// The state record of one partition, opened and locked for the lifetime of
// this object; Save() writes it back.
class StateFile {
 public:
  explicit StateFile(int index, bool create = false) {
    char path[PATH_MAX];
    if (index < 0 || index > kMaxIndex || !SimFilePath(index, "state", path, sizeof path)) {
      errno = ENODEV;
      return;
    }
    fd_.Reset(::open(path, (create ? O_CREAT : 0) | O_RDWR | O_CLOEXEC, 0644));
    if (!fd_.ok()) {
      if (errno == ENOENT) errno = ENODEV;
      return;
    }
    if (::flock(fd_.get(), LOCK_EX) != 0) {
      fd_.Reset();
      return;
    }
    if (create) {
      std::memset(&st_, 0, sizeof st_);
      loaded_ = true;
      return;
    }
    if (::pread(fd_.get(), &st_, sizeof st_, 0) != static_cast<ssize_t>(sizeof st_) ||
        st_.magic != kMagic) {
      errno = ENODEV;
      return;
    }
    loaded_ = true;
  }
  ~StateFile() {
    const int saved = errno;
    fd_.Reset();  // closing releases the flock
    errno = saved;
  }
  bool ok() const { return loaded_; }
  SimState &state() { return st_; }
  bool Save() {
    return ::pwrite(fd_.get(), &st_, sizeof st_, 0) == static_cast<ssize_t>(sizeof st_);
  }

 private:
  Fd fd_;
  SimState st_{};
  bool loaded_ = false;
};

bool IsBad(const SimState &st, uint32_t block) {
  for (uint32_t i = 0; i < st.bad_count && i < kMaxBad; ++i)
    if (st.bad[i] == block) return true;
  return false;
}

// A power cut just before the n-th erase or write of the partition.
void CountFlashOp(StateFile &sf) {
  SimState &st = sf.state();
  ++st.op_count;
  if (st.crash_at != 0 && st.op_count == st.crash_at) {
    st.crash_at = 0;
    sf.Save();
    ::_exit(137);
  }
}

OpenNode *FreeSlot() {
  for (auto &n : gNodes)
    if (n.fd < 0) return &n;
  return nullptr;
}

// The smallest write the NAND core takes: single-level-cell chips program
// subpages, one per 256-byte ECC step and at most four per page.
uint32_t WriteUnit(const SimState &st) {
  if (st.type != MTD_NANDFLASH) return st.writesize;
  const uint32_t steps = st.writesize / 256;
  if (steps == 2) return st.writesize / 2;
  if (steps == 4 || steps == 8 || steps == 16) return st.writesize / 4;
  return st.writesize;
}

int IndexOf(int fd) {
  const OpenNode *n = FindNode(fd);
  return n ? n->index : -1;
}

}  // namespace
}  // namespace om::host

// The node entries of the host's table (see HostTable.cpp).
namespace om::host::sim {

using host::SimState;
using host::StateFile;
using platform::ResolvePath;

int MakeMtdNode(const char *path, int index) {
  {
    StateFile sf(index);
    if (sf.ok() && (sf.state().faults & OMHOST_FAULT_MKNOD)) {
      errno = EPERM;
      return -1;
    }
  }
  char real[PATH_MAX];
  if (!ResolvePath(path, real, sizeof real)) return -1;
  // Made whole in an unnamed file and then linked into place, so that the
  // node appears at once with its contents, as mknod makes it; linking
  // refuses an existing path, which keeps the device's rule.
  char dir[PATH_MAX];
  std::snprintf(dir, sizeof dir, "%s", real);
  char *slash = std::strrchr(dir, '/');
  if (slash == nullptr) {
    errno = EINVAL;
    return -1;
  }
  *slash = '\0';
  char text[16];
  const int n = std::snprintf(text, sizeof text, "90:%d\n", index);
  Fd fd(::open(dir, O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
  if (!fd.ok()) {
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return -1;
    // No unnamed files here: create and fill in two steps.
    fd.Reset(::open(real, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.ok()) return -1;
    if (::write(fd.get(), text, static_cast<size_t>(n)) == n) return 0;
    const int saved = errno ? errno : EIO;
    ::unlink(real);
    errno = saved;
    return -1;
  }
  if (::write(fd.get(), text, static_cast<size_t>(n)) != n) {
    if (errno == 0) errno = EIO;
    return -1;
  }
  char self[64];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd.get());
  return ::linkat(AT_FDCWD, self, AT_FDCWD, real, AT_SYMLINK_FOLLOW);
}

int OpenMtdNode(const char *path, int flags) {
  char real[PATH_MAX];
  if (!ResolvePath(path, real, sizeof real)) return -1;
  int index = -1;
  {
    Fd node(::open(real, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!node.ok()) return -1;
    char text[16] = {};
    const ssize_t n = ::read(node.get(), text, sizeof text - 1);
    int major = 0;
    if (n <= 0 || std::sscanf(text, "%d:%d", &major, &index) != 2 || major != 90) {
      errno = ENXIO;
      return -1;
    }
  }
  {
    StateFile sf(index);
    if (!sf.ok()) return -1;  // ENODEV, as for a minor without a partition
    if (sf.state().faults & OMHOST_FAULT_OPEN) {
      errno = EACCES;
      return -1;
    }
  }
  host::OpenNode *slot = host::FreeSlot();
  if (slot == nullptr) {
    errno = EMFILE;
    return -1;
  }
  char img[PATH_MAX];
  if (!host::SimFilePath(index, "img", img, sizeof img)) return -1;
  const int fd = ::open(img, (flags & O_ACCMODE) | O_CLOEXEC);
  if (fd < 0) return -1;
  slot->fd = fd;
  slot->index = index;
  return fd;
}

int MtdGetInfo(int fd, mtd_info_user *info) {
  StateFile sf(host::IndexOf(fd));
  if (!sf.ok()) {
    errno = ENOTTY;
    return -1;
  }
  SimState &st = sf.state();
  ++st.stats.getinfo;
  sf.Save();
  if (st.faults & OMHOST_FAULT_GETINFO) {
    errno = EIO;
    return -1;
  }
  std::memset(info, 0, sizeof *info);
  info->type = static_cast<unsigned char>(st.type);
  info->flags = st.type == MTD_RAM ? MTD_CAP_RAM : (st.type == MTD_NANDFLASH ? MTD_CAP_NANDFLASH : MTD_CAP_NORFLASH);
  info->size = st.size;
  info->erasesize = st.erasesize;
  info->writesize = st.writesize;
  info->oobsize = st.type == MTD_NANDFLASH ? st.writesize / 32 : 0;
  return 0;
}

int MtdErase(int fd, const erase_info_user *erase) {
  const int index = host::IndexOf(fd);
  StateFile sf(index);
  if (!sf.ok()) {
    errno = ENOTTY;
    return -1;
  }
  SimState &st = sf.state();
  host::CountFlashOp(sf);
  sf.Save();
  if (st.faults & OMHOST_FAULT_ERASE) {
    errno = EIO;
    return -1;
  }
  const uint64_t start = erase->start, len = erase->length;
  // As the MTD core: the range is checked first, an empty request then
  // succeeds without erasing, and only then must it cover whole blocks.
  if (start >= st.size || len > st.size - start) {
    errno = EINVAL;
    return -1;
  }
  if (len == 0) return 0;
  if (start % st.erasesize != 0 || len % st.erasesize != 0) {
    errno = EINVAL;
    return -1;
  }
  // Block after block, as the NAND core erases: a bad block ends the
  // request with EIO, and the blocks before it stay erased.
  unsigned char ff[4096];
  std::memset(ff, 0xFF, sizeof ff);
  for (uint64_t b = start / st.erasesize; b < (start + len) / st.erasesize; ++b) {
    if (host::IsBad(st, static_cast<uint32_t>(b))) {
      sf.Save();
      errno = EIO;
      return -1;
    }
    const uint64_t from = b * st.erasesize, to = from + st.erasesize;
    for (uint64_t off = from; off < to;) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(sizeof ff, to - off));
      if (::pwrite(fd, ff, n, static_cast<off_t>(off)) != static_cast<ssize_t>(n)) return -1;
      off += n;
    }
    ++st.stats.erased_blocks;
  }
  ++st.stats.erases;
  sf.Save();
  return 0;
}

int MtdGetBadBlock(int fd, long long offset) {
  StateFile sf(host::IndexOf(fd));
  if (!sf.ok()) {
    errno = ENOTTY;
    return -1;
  }
  SimState &st = sf.state();
  ++st.stats.badblock_queries;
  sf.Save();
  if (st.faults & OMHOST_FAULT_BADBLOCK) {
    errno = EIO;
    return -1;
  }
  if (offset < 0 || static_cast<unsigned long long>(offset) >= st.size) {
    errno = EINVAL;
    return -1;
  }
  if (st.type != MTD_NANDFLASH) return 0;
  return host::IsBad(st, static_cast<uint32_t>(offset / st.erasesize)) ? 1 : 0;
}

ssize_t Read(int fd, void *buf, std::size_t len) {
  const int index = host::IndexOf(fd);
  if (index < 0) return ::read(fd, buf, len);
  {
    StateFile sf(index);
    if (!sf.ok()) return -1;
    ++sf.state().stats.reads;
    sf.Save();
    if (sf.state().faults & OMHOST_FAULT_READ) {
      errno = EIO;
      return -1;
    }
  }
  return ::read(fd, buf, len);
}

// Programming a page can only clear bits: the stored byte becomes the AND
// of what was there and what is written, so a missing erase shows. RAM
// partitions (mtdram) simply store what is written.
ssize_t Write(int fd, const void *buf, std::size_t len) {
  const int index = host::IndexOf(fd);
  if (index < 0) return ::write(fd, buf, len);
  StateFile sf(index);
  if (!sf.ok()) return -1;
  SimState &st = sf.state();
  host::CountFlashOp(sf);
  sf.Save();
  if (st.faults & OMHOST_FAULT_WRITE) {
    errno = EIO;
    return -1;
  }
  const off_t pos = ::lseek(fd, 0, SEEK_CUR);
  if (pos < 0) return -1;
  if (static_cast<uint64_t>(pos) >= st.size) {
    errno = ENOSPC;
    return -1;
  }
  const uint32_t unit = host::WriteUnit(st);
  if (unit > 1 && (pos % unit != 0 || len % unit != 0)) {
    errno = EINVAL;
    return -1;
  }
  size_t n = static_cast<size_t>(std::min<uint64_t>(len, st.size - static_cast<uint64_t>(pos)));
  if (st.faults & OMHOST_FAULT_SHORT_WRITE) {
    n /= 2;
    if (unit > 1) n -= n % unit;
  }
  const auto *src = static_cast<const unsigned char *>(buf);
  unsigned char chunk[4096];
  for (size_t done = 0; done < n;) {
    const size_t k = std::min(sizeof chunk, n - done);
    const off_t at = pos + static_cast<off_t>(done);
    if (::pread(fd, chunk, k, at) != static_cast<ssize_t>(k)) return -1;
    for (size_t i = 0; i < k; ++i) chunk[i] = st.type == MTD_RAM ? src[done + i] : chunk[i] & src[done + i];
    if (::pwrite(fd, chunk, k, at) != static_cast<ssize_t>(k)) return -1;
    done += k;
  }
  if (::lseek(fd, pos + static_cast<off_t>(n), SEEK_SET) < 0) return -1;
  ++st.stats.writes;
  st.stats.bytes_written += static_cast<uint32_t>(n);
  sf.Save();
  return static_cast<ssize_t>(n);
}

off_t Seek(int fd, off_t offset, int whence) {
  const int index = host::IndexOf(fd);
  if (index < 0) return ::lseek(fd, offset, whence);
  StateFile sf(index);
  if (!sf.ok()) return -1;
  off_t base = 0;
  if (whence == SEEK_CUR) {
    base = ::lseek(fd, 0, SEEK_CUR);
  } else if (whence == SEEK_END) {
    base = static_cast<off_t>(sf.state().size);
  } else if (whence != SEEK_SET) {
    errno = EINVAL;
    return -1;
  }
  const off_t target = base + offset;
  // The MTD character device refuses positions outside the partition.
  if (target < 0 || static_cast<uint64_t>(target) > sf.state().size) {
    errno = EINVAL;
    return -1;
  }
  return ::lseek(fd, target, SEEK_SET);
}

int Close(int fd) {
  if (host::OpenNode *n = host::FindNode(fd)) *n = host::OpenNode{};
  return ::close(fd);
}

int Ioctl(int fd, unsigned long request, void *arg) {
  switch (request) {
    case MEMGETINFO: return MtdGetInfo(fd, static_cast<mtd_info_user *>(arg));
    case MEMERASE: return MtdErase(fd, static_cast<const erase_info_user *>(arg));
    case MEMGETBADBLOCK: return MtdGetBadBlock(fd, *static_cast<const loff_t *>(arg));
    default: errno = ENOTTY; return -1;
  }
}

}  // namespace om::host::sim

namespace om::platform {

// A simulated node is a regular file holding "90:<minor>".
bool IsMtdNode(const char *path, const struct stat &st) {
  if (!S_ISREG(st.st_mode) || st.st_size > 15) return false;
  char real[PATH_MAX];
  if (!ResolvePath(path, real, sizeof real)) return false;
  om::host::Fd node(::open(real, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!node.ok()) return false;
  char text[16] = {};
  int major = 0, minor = 0;
  return ::read(node.get(), text, sizeof text - 1) > 0 && std::sscanf(text, "%d:%d", &major, &minor) == 2 &&
         major == 90;
}

}  // namespace om::platform

namespace {

template <typename F>
int UpdateState(int index, F &&change) {
  om::host::StateFile sf(index);
  if (!sf.ok()) return -1;
  if (!change(sf.state())) {
    errno = EINVAL;
    return -1;
  }
  return sf.Save() ? 0 : -1;
}
}  // namespace

extern "C" {

int OmHostMtdCreate(int index, unsigned size, unsigned erasesize, int type,
                    const unsigned *bad_blocks, unsigned bad_count) {
  if (index < 0 || index > om::host::kMaxIndex || erasesize == 0 || size == 0 ||
      size % erasesize != 0 || bad_count > om::host::kMaxBad ||
      (bad_count != 0 && bad_blocks == nullptr)) {
    errno = EINVAL;
    return -1;
  }
  char img[PATH_MAX];
  if (!om::host::SimFilePath(index, "img", img, sizeof img)) return -1;
  om::host::StateFile sf(index, true);
  if (!sf.ok()) return -1;
  {
    om::host::Fd fd(::open(img, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!fd.ok()) return -1;
    unsigned char ff[4096];
    std::memset(ff, 0xFF, sizeof ff);
    for (unsigned off = 0; off < size;) {
      const unsigned n = std::min<unsigned>(sizeof ff, size - off);
      if (::write(fd.get(), ff, n) != static_cast<ssize_t>(n)) return -1;
      off += n;
    }
  }
  om::host::SimState &st = sf.state();
  std::memset(&st, 0, sizeof st);
  st.magic = om::host::kMagic;
  st.size = size;
  st.erasesize = erasesize;
  st.writesize = type == MTD_NANDFLASH ? 512 : 1;
  st.type = type;
  for (unsigned i = 0; i < bad_count; ++i) {
    if (bad_blocks[i] >= size / erasesize) {
      errno = EINVAL;
      return -1;
    }
    st.bad[i] = bad_blocks[i];
  }
  st.bad_count = bad_count;
  return sf.Save() ? 0 : -1;
}

int OmHostMtdRemove(int index) {
  char path[PATH_MAX];
  int rc = 0;
  if (om::host::SimFilePath(index, "img", path, sizeof path)) rc |= ::unlink(path);
  if (om::host::SimFilePath(index, "state", path, sizeof path)) rc |= ::unlink(path);
  return rc ? -1 : 0;
}

int OmHostMtdSetWriteSize(int index, unsigned writesize) {
  return UpdateState(index, [&](om::host::SimState &st) {
    if (writesize == 0 || st.erasesize % writesize != 0) return false;
    st.writesize = writesize;
    return true;
  });
}

int OmHostMtdSetFaults(int index, unsigned faults) {
  return UpdateState(index, [&](om::host::SimState &st) {
    st.faults = faults;
    return true;
  });
}

int OmHostMtdCrashAt(int index, unsigned n) {
  return UpdateState(index, [&](om::host::SimState &st) {
    st.crash_at = n == 0 ? 0 : st.op_count + n;
    return true;
  });
}

int OmHostMtdGetStats(int index, OmHostMtdStats *out) {
  om::host::StateFile sf(index);
  if (!sf.ok() || out == nullptr) return -1;
  *out = sf.state().stats;
  return 0;
}

int OmHostMtdResetStats(int index) {
  return UpdateState(index, [](om::host::SimState &st) {
    st.stats = OmHostMtdStats{};
    return true;
  });
}

int OmHostMtdGetGeometry(int index, OmHostMtdGeometry *out) {
  om::host::StateFile sf(index);
  if (!sf.ok() || out == nullptr) return -1;
  const om::host::SimState &st = sf.state();
  std::memset(out, 0, sizeof *out);
  out->size = st.size;
  out->erasesize = st.erasesize;
  out->writesize = st.writesize;
  out->type = st.type;
  out->faults = st.faults;
  out->crash_at = st.crash_at ? st.crash_at - st.op_count : 0;
  out->bad_count = st.bad_count;
  std::memcpy(out->bad_blocks, st.bad, sizeof out->bad_blocks);
  return 0;
}

int OmHostMtdImagePath(int index, char *out, unsigned size) {
  return om::host::SimFilePath(index, "img", out, size) ? 0 : -1;
}

}  // extern "C"
