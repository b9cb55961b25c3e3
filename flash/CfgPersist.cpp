// Persistence of the configuration image: the configuration partition, its
// cache file in /tmp (which doubles as the save lock), and the mirror.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mtd/mtd-user.h>
#include <sys/stat.h>
#include <unistd.h>

#include "OmCgi.h"
#include "flash/CacheFile.h"
#include "flash/FlashLog.h"
#include "flash/ImageRead.h"
#include "flash/PartitionNode.h"
#include "flash/SigpipeHold.h"
#include "platform/Platform.h"

namespace platform = om::platform;
using om::Fd;
using om::flash::PartitionNode;

extern "C" OMCGI_API unsigned char flashcache[OM_SYS_CFG_SIZE];
unsigned char flashcache[OM_SYS_CFG_SIZE];

namespace {

using om::flash::Holder;

constexpr int kSaveAttempts = 3;     // retries after the first refusal
constexpr int kLoadQuestions = 4;
// How many brief waits a save or a load spends on a load's flash read
// before it treats the lock like a save's: far longer than a read takes.
constexpr int kLoadWaits = 1000;
// How often a save starts over on the file the path names after the one it
// locked was removed or replaced; each time another process did so.
constexpr int kRestarts = 16;

// How often an operation tries again on a node without a mark: one that
// another operation is judging (a dead one's, removed in a moment), or
// one that a program without marks holds open, which is not waited for.
constexpr int kUnmarkedWaits = 25;

// A node creation found the path taken. Whether to try again, after a brief
// wait where one is due: the path is free again, a load holds it for its
// flash read, or a node without a mark may be on its way out. Anything
// else fails as the node rule has it.
bool TryNodeAgain(int &waits, int &unmarked) {
  if (errno != EEXIST) return false;
  using om::flash::NodeHolder;
  const NodeHolder who = om::flash::WhoHolds(scfgdnd);
  bool again = false;
  switch (who) {
    case NodeHolder::kGone:
    case NodeHolder::kLoad: again = ++waits <= kLoadWaits; break;
    case NodeHolder::kUnmarked: again = ++unmarked <= kUnmarkedWaits; break;
    case NodeHolder::kOther: break;
  }
  if (again && who != NodeHolder::kGone) om::flash::BriefWait();
  errno = EEXIST;
  return again;
}

// Erase max(erasesize, length) from the first usable block, then write:
// the reports of OmSysCfgSave2Flash (verbose) and of OmFsWrite2FlashPart.
constexpr PartitionNode::Reports kSaveReports{"skip bad block fail and goto errpoint",
                                              "ioctl MEMERASE fail: %s", "Flash write fail:%s, len=%d\n"};
constexpr PartitionNode::Reports kQuietSaveReports{"skip bad block fail and goto errpoint", nullptr, nullptr};
// The mirror's save and the configuration's load.
constexpr PartitionNode::Reports kMirrorReports{"(1) (OmNandSkipBadBlock(fd,0)<0) goto errpoint",
                                                "(4) if(ioctl(fd, MEMERASE, &erase) != 0) goto errpoint",
                                                "(5) if(write(fd, buffer, len) != len goto errpoint \n"};
constexpr const char *kLoadNoUsableBlock = "(OmNandSkipBadBlock(fd,0)<0) goto errpoint";

[[gnu::always_inline]] inline bool EraseAndWrite(PartitionNode &node, const void *data, unsigned length, const PartitionNode::Reports &reports) {
  return node.EraseFromFirstUsable(length, reports) >= 0 &&
         node.WriteAll(data, length, PartitionNode::Layout::kRun, reports.write_failed);
}

enum class Lock { kTaken, kRefused, kNoFile };

// Empties the locked cache file before the partition is touched. False,
// with a report, when it cannot be emptied: the save then stops with the
// flash untouched, so file and partition still agree. (Removing the file
// instead would leave the lock guarding nothing at the path.)
bool DropCache(int fd) {
  if (platform::FTruncate(fd, 0) == 0) return true;
  const int err = errno;
  OM_FLASH_LOG("truncate scfgdndf error : %s", std::strerror(err));
  errno = err;
  return false;
}

// The save lock: one try, then up to three retries after a back-off. A load
// that holds the lock for its flash read is waited for, not backed off
// from, and a lock released before it could be asked about is tried again
// at once. A lock on a file that is no longer the one at the path (a load
// removed it, as a short or untrusted file) guards nothing: start over on
// the file the path names.
Lock TakeSaveLock(Fd &cache, struct stat &st) {
  int retry = -1, waits = 0, restarts = 0;
  for (;;) {
    if (om::flash::TryExclusiveLock(cache.get())) {
      if (om::flash::StillThePath(cache.get()) && platform::FStat(cache.get(), &st) == 0) return Lock::kTaken;
      om::flash::Unlock(cache.get());
      if (++restarts > kRestarts) {
        errno = EAGAIN;
      } else {
        cache = om::flash::OpenCacheFile(O_RDWR, true, &st);
        if (!cache.ok()) return Lock::kNoFile;
        continue;
      }
    } else if (const Holder h = om::flash::LockHolder(cache.get()); h != Holder::kSave && waits < kLoadWaits) {
      ++waits;
      if (h == Holder::kLoad) om::flash::BriefWait();
      continue;
    }
    const int err = errno;
    if (retry >= 0) OM_FLASH_LOG("lockf scfgdndf error : %s, retry times=%d", std::strerror(err), retry);
    if (retry + 1 == kSaveAttempts) return Lock::kRefused;
    om::flash::BackOff();
    ++retry;
  }
}

int SaveConfig(const void *data, unsigned length, bool verbose) {
  if (data == nullptr) {
    errno = EINVAL;
    return -1;
  }
  const om::flash::SigpipeHold hold;
  struct stat st {};
  Fd cache = om::flash::OpenCacheFile(O_RDWR, true, &st);
  if (!cache.ok()) return -1;
  const Lock lock = TakeSaveLock(cache, st);
  if (lock != Lock::kTaken) {
    if (lock == Lock::kNoFile) return -1;
    cache.Reset();
    OM_FLASH_LOG("lockf scfgdndf Fail.");
    return -1;
  }
  PartitionNode node;
  for (int waits = 0, unmarked = 0; !node.Create(scfgdnd, OM_MTD_INDEX_CONFIG);) {
    if (!TryNodeAgain(waits, unmarked)) {
      if (verbose) OM_FLASH_LOG("mknode %s error =%s", scfgdnd, std::strerror(errno));
      om::flash::Unlock(cache.get());
      return -1;  // the flash is untouched, so the cache file stays
    }
  }
  if (!node.Open(O_RDWR)) {
    om::flash::Unlock(cache.get());
    return -1;
  }
  const PartitionNode::Reports &reports = verbose ? kSaveReports : kQuietSaveReports;
  const int first = node.FirstUsableBlock(reports.no_usable_block);
  bool written = first >= 0;
  // The cache file is emptied before the partition is touched: a save
  // that dies during its erase or write then leaves a file that no load
  // trusts, and the next load reads what the partition holds.
  if (written && !DropCache(cache.get())) {
    om::flash::Unlock(cache.get());
    return -1;  // the flash is untouched
  }
  written = written && node.EraseRun(static_cast<unsigned>(first), std::max<unsigned>(meminfo.erasesize, length),
                                     reports.erase_failed) &&
            node.WriteAll(data, length, PartitionNode::Layout::kRun, reports.write_failed);
  if (!written) {
    // The partition may now be erased or half written: the cache file can
    // no longer be trusted, so the next load goes to the flash. It is
    // removed while locked, so no load takes the lock for a file gone.
    om::flash::RemoveIfStill(cache.get());
    node.CloseFd();
    node.RemoveNode();
    om::flash::Unlock(cache.get());
    return -1;
  }
  if (!verbose) node.CloseFd();
  if (!om::flash::WriteImage(cache.get(), st, data, length)) om::flash::RemoveIfStill(cache.get());
  // The node goes before the lock: the next save, which may take the lock
  // at once, must not meet this save's node.
  node.CloseFd();
  const int removed = node.RemoveNode();
  const int removal_errno = errno;
  om::flash::Unlock(cache.get());
  cache.Reset();
  if (removed != 0 && verbose) OM_FLASH_LOG("remove %s error:%s\n", scfgdnd, std::strerror(removal_errno));
  return 0;
}

// kAgain: the file changed during the read while no lock was seen (a
// writer came and went, or the file was dropped): nothing to back off
// from, so the path is asked about again at once.
enum class Got { kImage, kMiss, kSaveBusy, kLoadBusy, kAgain, kFailed };

// A lock released before it could be asked about is taken for a load's:
// asked about again after a brief wait, not backed off from.
Got Busy(Holder h) { return h == Holder::kSave ? Got::kSaveBusy : Got::kLoadBusy; }

// Reads the cache file without any lock: the lock is asked about before
// the read and again after it, and the file's status must not have changed
// between. A lock held at either question is a refused question (backed
// off from when a save holds it); a change with no lock seen means a writer
// came and went, or the file was dropped: the bytes read are not used, and
// the path is asked about again at once. (The read goes straight to the
// caller's buffer: a copy through a buffer of our own would cost more than
// the rest of the load.)
Got ReadCacheFile(void *buffer, int length) {
  struct stat before {};
  Fd cache = om::flash::OpenCacheFile(O_RDONLY, false, &before);
  if (!cache.ok()) return Got::kMiss;
  Holder h = om::flash::LockHolder(cache.get());
  if (h != Holder::kNone) return Busy(h);
  // Not whole: the flash is read and the file rewritten in place under a
  // load's lock. A short file is never removed here: by the time the path
  // were unlinked it could name a file that a save has since locked.
  if (before.st_size < length) return Got::kMiss;
  const ssize_t n = platform::PRead(cache.get(), buffer, static_cast<size_t>(length), 0);
  h = om::flash::LockHolder(cache.get());
  if (h != Holder::kNone) return Busy(h);
  struct stat after {};
  if (platform::FStat(cache.get(), &after) != 0) return Got::kSaveBusy;
  return n == length && !om::flash::Changed(before, after) ? Got::kImage : Got::kAgain;
}

// A load that found no usable cache file reads the flash and writes the
// cache file anew. It locks the file (with a load's lock) before it makes
// the node and keeps the lock until the file is written, so that no save
// can complete in between and leave the older image in the cache file,
// and no save meets its node.
Got ReadFlashAndCache(void *buffer, int length) {
  struct stat st {};
  Fd cache = om::flash::OpenCacheFile(O_RDWR, true, &st);
  if (cache.ok()) {
    if (!om::flash::TryLoadLock(cache.get())) return Busy(om::flash::LockHolder(cache.get()));
    // Removed or replaced before the lock was taken: start over.
    if (!om::flash::StillThePath(cache.get()) || platform::FStat(cache.get(), &st) != 0) return Got::kLoadBusy;
    // Written whole by another load or a save since this load found it
    // short or missing; no writer can be at it while this lock is held.
    if (st.st_size >= length && platform::PRead(cache.get(), buffer, static_cast<size_t>(length), 0) == length)
      return Got::kImage;
  }
  // Not whole (empty when this load made it, dropped by a save that was
  // killed, or left short by a writer that was): this load leaves nothing
  // of it behind when it fails. It is removed under this load's lock,
  // after the lock showed it is still the file at the path, and every
  // removal of a cache file is made so; no one else can remove it or put
  // another file at the path meanwhile.
  const bool short_file = cache.ok();

  PartitionNode node;
  for (int waits = 0, unmarked = 0; !node.Create(scfgdnd, OM_MTD_INDEX_CONFIG, true);) {
    if (TryNodeAgain(waits, unmarked)) continue;
    OM_FLASH_LOG("node_open error =%s", std::strerror(errno));
    if (short_file) om::flash::RemoveIfStill(cache.get());
    return Got::kFailed;
  }
  if (!node.Open(O_RDONLY)) {
    OM_FLASH_LOG("open %s fail:%s", scfgdnd, std::strerror(errno));
    std::memcpy(buffer, flashcache, std::min<size_t>(static_cast<size_t>(length), sizeof flashcache));
    if (short_file) om::flash::RemoveIfStill(cache.get());
    return Got::kFailed;
  }
  const int first = node.FirstUsableBlock(kLoadNoUsableBlock);
  if (first < 0 ||
      !node.ReadExactly(buffer, static_cast<unsigned>(length), static_cast<unsigned>(first), PartitionNode::Layout::kRun)) {
    if (short_file) om::flash::RemoveIfStill(cache.get());
    return Got::kFailed;
  }

  std::memset(flashcache, 0xFE, sizeof flashcache);
  std::memcpy(flashcache, buffer, std::min<size_t>(static_cast<size_t>(length), sizeof flashcache));
  node.CloseFd();
  if (node.RemoveNode() != 0) OM_FLASH_LOG("node_remove error =%s", std::strerror(errno));

  if (cache.ok() && !om::flash::WriteImage(cache.get(), st, buffer, static_cast<unsigned>(length))) {
    OM_FLASH_LOG("write is corrupted.");
    om::flash::RemoveIfStill(cache.get());
  }
  return Got::kImage;  // closing the file releases the lock
}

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
  int refused = 0, waits = 0;
  for (;;) {
    Got got = ReadCacheFile(buffer, length);
    if (got == Got::kMiss) got = ReadFlashAndCache(buffer, length);
    if (got == Got::kImage) return 0;
    if (got == Got::kFailed) return -1;
    if (got == Got::kAgain && waits < kLoadWaits) {
      ++waits;
      continue;
    }
    // Another load is reading the flash and will have written the file in
    // a moment: wait for it, not a back-off.
    if (got == Got::kLoadBusy && waits < kLoadWaits) {
      ++waits;
      om::flash::BriefWait();
      continue;
    }
    om::flash::BackOff();
    if (++refused == kLoadQuestions) return -1;
  }
}

OMCGI_API int OmSysMirSave2Flash(const void *data, unsigned int length) {
  if (data == nullptr) {
    errno = EINVAL;
    return -1;
  }
  const om::flash::SigpipeHold hold;
  PartitionNode node;
  if (!node.Create(scfgdnd, OM_MTD_INDEX_MIRROR) || !node.Open(O_RDWR)) return -1;
  return EraseAndWrite(node, data, length, kMirrorReports) ? 0 : -1;
}

OMCGI_API int OmSysMirReadFlash(void *buffer, int length) {
  if (buffer == nullptr || length < 0) {
    errno = EINVAL;
    return -1;
  }
  return om::flash::ReadPartition(scfgdnd, OM_MTD_INDEX_MIRROR, buffer, length, PartitionNode::Layout::kRun);
}

}  // extern "C"
