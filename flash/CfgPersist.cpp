// Persistence of the configuration image: the configuration partition, its
// cache file in /tmp (which doubles as the save lock), and the mirror.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mtd/mtd-user.h>
#include <unistd.h>

#include "OmCgi.h"
#include "flash/CacheFile.h"
#include "flash/FlashLog.h"
#include "flash/PartitionNode.h"
#include "platform/Platform.h"

namespace platform = om::platform;
using om::Fd;
using om::flash::PartitionNode;

extern "C" OMCGI_API unsigned char flashcache[OM_SYS_CFG_SIZE];
unsigned char flashcache[OM_SYS_CFG_SIZE];

namespace {

constexpr int kSaveAttempts = 3;     // retries after the first refusal
constexpr int kLoadQuestions = 4;

bool WriteAll(int fd, const void *data, unsigned length) {
  return ::pwrite(fd, data, length, 0) == static_cast<ssize_t>(length);
}

// Erase max(erasesize, length) from the first usable block, then write.
// `verbose` selects the reports of OmSysCfgSave2Flash.
enum class Step { kOk, kBadBlock, kErase, kWrite };
Step EraseAndWrite(PartitionNode &node, const void *data, unsigned length, bool verbose) {
  const int first = node.FirstUsableBlock();
  if (first < 0) return Step::kBadBlock;
  erase_info_user erase{static_cast<__u32>(first), std::max<__u32>(meminfo.erasesize, length)};
  if (platform::MtdErase(node.fd(), &erase) != 0) {
    if (verbose) OM_FLASH_LOG("ioctl MEMERASE fail: %s", std::strerror(errno));
    return Step::kErase;
  }
  const ssize_t n = platform::Write(node.fd(), data, length);
  if (n != static_cast<ssize_t>(length)) {
    if (verbose) OM_FLASH_LOG("Flash write fail:%s, len=%d\n", std::strerror(errno), static_cast<int>(n));
    return Step::kWrite;
  }
  return Step::kOk;
}

// The save lock: one try, then up to three retries after a back-off.
bool TakeSaveLock(int fd) {
  if (om::flash::TryExclusiveLock(fd)) return true;
  for (int retry = 0; retry < kSaveAttempts; ++retry) {
    om::flash::BackOff();
    if (om::flash::TryExclusiveLock(fd)) return true;
    OM_FLASH_LOG("lockf scfgdndf error : %s, retry times=%d", std::strerror(errno), retry);
  }
  return false;
}

int SaveConfig(const void *data, unsigned length, bool verbose) {
  if (data == nullptr) {
    errno = EINVAL;
    return -1;
  }
  Fd cache = om::flash::OpenCacheFile(O_RDWR | O_CREAT);
  if (!cache.ok()) return -1;
  if (!TakeSaveLock(cache.get())) {
    cache.Reset();
    OM_FLASH_LOG("lockf scfgdndf Fail.");
    return -1;
  }
  PartitionNode node;
  if (!node.Create(scfgdnd, OM_MTD_INDEX_CONFIG)) {
    if (verbose) OM_FLASH_LOG("mknode %s error =%s", scfgdnd, std::strerror(errno));
    om::flash::Unlock(cache.get());
    return -1;  // the flash is untouched, so the cache file stays
  }
  if (!node.Open(O_RDWR)) {
    om::flash::Unlock(cache.get());
    return -1;
  }
  const Step step = EraseAndWrite(node, data, length, verbose);
  if (step != Step::kOk) {
    if (step == Step::kBadBlock) OM_FLASH_LOG("skip bad block fail and goto errpoint");
    // The partition may now be erased or half written: the cache file can
    // no longer be trusted, so the next load goes to the flash.
    om::flash::Unlock(cache.get());
    cache.Reset();
    platform::Unlink(scfgdndf);
    return -1;
  }
  if (!verbose) node.CloseFd();
  const bool cached = WriteAll(cache.get(), data, length);
  om::flash::Unlock(cache.get());
  cache.Reset();
  if (!cached) platform::Unlink(scfgdndf);
  node.CloseFd();
  if (node.RemoveNode() != 0 && verbose) OM_FLASH_LOG("remove %s error:%s\n", scfgdnd, std::strerror(errno));
  return 0;
}

// Reads the cache file when no save holds it. 1: the buffer holds the
// image; 0: go to the flash; -1: the file stayed locked.
int ReadCacheFile(void *buffer, int length) {
  Fd cache = om::flash::OpenCacheFile(O_RDONLY);
  if (!cache.ok()) return 0;
  for (int question = 0;; ++question) {
    // The shared lock keeps a save from rewriting the file while it is read.
    if (!om::flash::LockedByOther(cache.get()) && om::flash::TrySharedLock(cache.get())) break;
    om::flash::BackOff();
    if (question + 1 == kLoadQuestions) return -1;
  }
  const ssize_t n = ::pread(cache.get(), buffer, static_cast<size_t>(length), 0);
  if (n == length) return 1;
  cache.Reset();
  platform::Unlink(scfgdndf);
  return 0;
}

// The cache rewrite of a load that reads the flash. The file is opened and
// locked before the flash read and written after it, so that no save can
// complete in between and leave the older image behind in the cache file.
class CacheRewrite {
 public:
  void Prepare() {
    fd_ = om::flash::OpenCacheFile(O_RDWR);
    if (!fd_.ok() && errno == ENOENT) {
      fd_ = om::flash::OpenCacheFile(O_RDWR | O_CREAT | O_EXCL);
      created_ = fd_.ok();
    }
    locked_ = fd_.ok() && om::flash::TryExclusiveLock(fd_.get());
  }
  // The flash read failed: leave no file behind that this load created.
  int Abandon() {
    if (created_ && locked_) platform::Unlink(scfgdndf);
    fd_.Reset();
    return -1;
  }
  void Write(const void *data, unsigned length) {
    if (!fd_.ok()) return;
    if (!locked_) {
      OM_FLASH_LOG("lock cache file error");
      return;
    }
    if (!WriteAll(fd_.get(), data, length)) {
      OM_FLASH_LOG("write is corrupted.");
      fd_.Reset();
      platform::Unlink(scfgdndf);
    }
    // closing the file releases the lock
  }

 private:
  Fd fd_;
  bool created_ = false;
  bool locked_ = false;
};

}  // namespace

extern "C" {

OMCGI_API int OmSysCfgSave2Flash(const void *data, unsigned int length) {
  return SaveConfig(data, length, true);
}

OMCGI_API int OmFsWrite2FlashPart(const void *data, unsigned int length) {
  return SaveConfig(data, length, false);
}

OMCGI_API int OmSysCfgReadFlash(void *buffer, int length) {
  if (buffer == nullptr || length < 0) {
    errno = EINVAL;
    return -1;
  }
  const int cached = ReadCacheFile(buffer, length);
  if (cached != 0) return cached > 0 ? 0 : -1;

  // Holding the save lock from before the flash read until the cache file
  // is rewritten keeps a save from completing in between, which would
  // leave the older image behind in the cache file.
  CacheRewrite cache;
  cache.Prepare();

  PartitionNode node;
  if (!node.Create(scfgdnd, OM_MTD_INDEX_CONFIG)) {
    OM_FLASH_LOG("node_open error =%s", std::strerror(errno));
    return cache.Abandon();
  }
  if (!node.Open(O_RDONLY)) {
    OM_FLASH_LOG("open %s fail:%s", scfgdnd, std::strerror(errno));
    std::memcpy(buffer, flashcache, std::min<size_t>(static_cast<size_t>(length), sizeof flashcache));
    return cache.Abandon();
  }
  if (node.FirstUsableBlock() < 0) {
    OM_FLASH_LOG("(OmNandSkipBadBlock(fd,0)<0) goto errpoint");
    return cache.Abandon();
  }
  if (platform::Read(node.fd(), buffer, static_cast<size_t>(length)) != length) return cache.Abandon();

  std::memset(flashcache, 0xFE, sizeof flashcache);
  std::memcpy(flashcache, buffer, std::min<size_t>(static_cast<size_t>(length), sizeof flashcache));
  node.CloseFd();
  if (node.RemoveNode() != 0) OM_FLASH_LOG("node_remove error =%s", std::strerror(errno));

  cache.Write(buffer, static_cast<unsigned>(length));
  return 0;
}

OMCGI_API int OmSysMirSave2Flash(const void *data, unsigned int length) {
  if (data == nullptr) {
    errno = EINVAL;
    return -1;
  }
  PartitionNode node;
  if (!node.Create(scfgdnd, OM_MTD_INDEX_MIRROR) || !node.Open(O_RDWR)) return -1;
  const int first = node.FirstUsableBlock();
  if (first < 0) {
    OM_FLASH_LOG("(1) (OmNandSkipBadBlock(fd,0)<0) goto errpoint");
    return -1;
  }
  erase_info_user erase{static_cast<__u32>(first), std::max<__u32>(meminfo.erasesize, length)};
  if (platform::MtdErase(node.fd(), &erase) != 0) {
    OM_FLASH_LOG("(4) if(ioctl(fd, MEMERASE, &erase) != 0) goto errpoint");
    return -1;
  }
  if (platform::Write(node.fd(), data, length) != static_cast<ssize_t>(length)) {
    OM_FLASH_LOG("(5) if(write(fd, buffer, len) != len goto errpoint \n");
    return -1;
  }
  return 0;
}

OMCGI_API int OmSysMirReadFlash(void *buffer, int length) {
  if (buffer == nullptr || length < 0) {
    errno = EINVAL;
    return -1;
  }
  PartitionNode node;
  if (!node.Create(scfgdnd, OM_MTD_INDEX_MIRROR) || !node.Open(O_RDONLY)) return -1;
  if (node.FirstUsableBlock() < 0) return -1;
  return platform::Read(node.fd(), buffer, static_cast<size_t>(length)) == length ? 0 : -1;
}

OMCGI_API int OmSysCfgInit(void) {
  OmSysCfgReadFlash(gOmSysCfg, OM_SYS_CFG_SIZE);
  return 0;
}

OMCGI_API int OmSysCfgStore(void) { return OmSysCfgSave2Flash(gOmSysCfg, OM_SYS_CFG_SIZE); }

}  // extern "C"
