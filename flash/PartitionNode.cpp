#include "flash/PartitionNode.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mtd/mtd-user.h>
#include <sys/stat.h>
#include <unistd.h>

#include "OmCgi.h"
#include "flash/FlashLog.h"
#include "flash/ImageBlocks.h"
#include "platform/Platform.h"

namespace om::flash {

namespace {

// Node paths this process holds now. A process never sees its own locks
// through a lock question on the older kind of record lock, so it must
// not take one of its own nodes for stale.
const char *gHeld[4];

bool HeldHere(const char *path) {
  for (const char *p : gHeld)
    if (p == path) return true;
  return false;
}
void Hold(const char *path) {
  for (const char *&p : gHeld)
    if (p == nullptr) {
      p = path;
      return;
    }
}
void Drop(const char *path) {
  for (const char *&p : gHeld)
    if (p == path) p = nullptr;
}

// The stream's node stays marked from OmOpenFlashFs to OmCloseFlashFs.
Fd gStreamMark;
const char *gStreamPath = nullptr;

// The range of a load's mark; every other mark covers the whole node.
constexpr off_t kLoadMarkLength = 1;

// Locks of the open file description: closing another descriptor of the
// same node (the work descriptor) does not drop them. Kernels before 3.15
// lack them; process-wide record locks serve there.
int SetLock(int fd, short type, bool wait, off_t length = 0) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_len = length;
#ifdef F_OFD_SETLK
  if (platform::FcntlLock(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl) == 0) return 0;
  if (errno != EINVAL) return -1;
#endif
  return platform::FcntlLock(fd, wait ? F_SETLKW : F_SETLK, &fl);
}

// The mark that conflicts with a write lock over the whole node: 1 when
// there is one (in `fl`), 0 when there is none, -1 when the question fails.
int MarkOn(int fd, struct flock *fl) {
  *fl = {};
  fl->l_type = F_WRLCK;
  fl->l_whence = SEEK_SET;
#ifdef F_OFD_GETLK
  if (platform::FcntlLock(fd, F_OFD_GETLK, fl) == 0) return fl->l_type != F_UNLCK;
  if (errno != EINVAL) return -1;
  *fl = {};
  fl->l_type = F_WRLCK;
  fl->l_whence = SEEK_SET;
#endif
  if (platform::FcntlLock(fd, F_GETLK, fl) != 0) return -1;
  return fl->l_type != F_UNLCK;
}

bool SameFile(const struct stat &a, const struct stat &b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether the path still names the file open on `fd`.
bool StillAt(const char *path, int fd) {
  struct stat at {}, open {};
  return platform::LStat(path, &at) == 0 && platform::FStat(fd, &open) == 0 && SameFile(at, open);
}

// The path is taken. Removes the node there when it was left by an
// operation that died: an MTD node of this user that carries no mark and
// that no other process holds open. A live operation's node carries its
// mark from the moment it appears at the path, so no grace is needed; a
// program that never marks its nodes still holds them open while it works
// on them. The write lock taken for the test keeps two operations from
// judging the same node at once. Anything else is left alone (errno
// EEXIST).
bool RemoveStaleNode(const char *path) {
  struct stat st {};
  bool removed = false;
  if (!HeldHere(path) && platform::LStat(path, &st) == 0 && platform::IsMtdNode(path, st) &&
      st.st_uid == platform::GetEUid()) {
    Fd probe(platform::Open(path, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat open {};
    if (probe.ok() && platform::FStat(probe.get(), &open) == 0 && SameFile(st, open) &&
        SetLock(probe.get(), F_WRLCK, false) == 0 && platform::NodeHeldOpen(open) == 0 &&
        StillAt(path, probe.get()) && platform::Unlink(path) == 0) {
      removed = true;
      OM_FLASH_LOG("remove stale node %s", path);
    }
  }
  errno = EEXIST;
  return removed;
}

// The name under which this process makes and marks a node before it
// links it to `path`: the path and the process id. No other process uses
// it, so no one can see the node there unmarked or take it.
bool PrivateName(const char *path, char (&out)[PartitionNode::kPrivateNameSize]) {
  const int n = std::snprintf(out, sizeof out, "%s.%d", path, static_cast<int>(platform::GetPid()));
  if (n > 0 && static_cast<size_t>(n) < sizeof out) return true;
  errno = ENAMETOOLONG;
  return false;
}

}  // namespace

PartitionNode::~PartitionNode() {
  const int saved = errno;
  fd_.Reset();
  RemoveNode();
  errno = saved;
}

bool PartitionNode::Create(const char *path, int index, bool load) {
  if (!PrivateName(path, private_)) return false;
  if (platform::MakeMtdNode(private_, index) != 0) {
    // Only a process with this id makes that name: one that died between
    // making and linking it.
    if (errno != EEXIST || platform::Unlink(private_) != 0 || platform::MakeMtdNode(private_, index) != 0) {
      private_[0] = '\0';
      return false;
    }
  }
  mark_.Reset(platform::Open(private_, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  bool made = mark_.ok() && SetLock(mark_.get(), F_RDLCK, false, load ? kLoadMarkLength : 0) == 0;
  if (made) {
    // Linking refuses a taken path, as creating the node there would.
    made = platform::LinkUnnamed(mark_.get(), path) == 0;
    if (!made && errno == EEXIST && RemoveStaleNode(path)) made = platform::LinkUnnamed(mark_.get(), path) == 0;
  }
  const int saved = errno;
  // The private name goes on every way out; one that cannot be removed now
  // is tried again when the node is.
  if (platform::Unlink(private_) == 0) private_[0] = '\0';
  if (!made) {
    mark_.Reset();
    if (private_[0] != '\0') platform::Unlink(private_);
    private_[0] = '\0';
    errno = saved;
    return false;
  }
  path_ = path;
  Hold(path);
  return true;
}

bool PartitionNode::Open(int flags) {
  fd_.Reset(platform::OpenMtdNode(path_, flags));
  if (fd_.ok()) return true;
  const int saved = errno;
  RemoveNode();
  errno = saved;
  return false;
}

void PartitionNode::Report(const char *text) {
  if (text == nullptr) return;
  const int saved = errno;
  OM_FLASH_LOG("%s", text);
  errno = saved;
}

void PartitionNode::ReportError(const char *text) {
  if (text == nullptr) return;
  const int saved = errno;
  OM_FLASH_LOG(text, std::strerror(saved));
  errno = saved;
}

void PartitionNode::ReportWrite(const char *text, ssize_t written) {
  if (text == nullptr) return;
  const int saved = errno;
  OM_FLASH_LOG(text, std::strerror(saved), static_cast<int>(written));
  errno = saved;
}

bool PartitionNode::WriteImageAll(const void *data, unsigned length, unsigned piece, const BlockMap *map) {
  const int fd = fd_.get();
  const auto *bytes = static_cast<const unsigned char *>(data);
  BeginImage(fd);
  if (piece == 0) {
    // Whole, in one call (an empty image too).
    if (WriteImage(fd, bytes, length, false, map) != static_cast<int>(length)) return false;
  } else {
    for (unsigned done = 0; done < length;) {
      const unsigned n = std::min(piece, length - done);
      if (WriteImage(fd, bytes + done, n, false, map) != static_cast<int>(n)) return false;
      done += n;
    }
  }
  return FinishImage(fd, false) == 0;
}


int PartitionNode::RemoveNode() {
  if (path_ == nullptr) return 0;
  // Removed while still marked, so that no one takes it for a dead one's.
  const int rc = platform::Unlink(path_);
  const int saved = errno;
  if (private_[0] != '\0') platform::Unlink(private_);
  private_[0] = '\0';
  Forget();
  errno = saved;
  return rc;
}

void PartitionNode::Forget() {
  mark_.Reset();
  Drop(path_);
  path_ = nullptr;
}

int PartitionNode::Release() {
  gStreamMark = static_cast<Fd &&>(mark_);
  gStreamPath = path_;
  path_ = nullptr;
  return fd_.release();
}

void EndStream() {
  gStreamMark.Reset();
  if (gStreamPath != nullptr) Drop(gStreamPath);
  gStreamPath = nullptr;
}

NodeHolder WhoHolds(const char *path) {
  const int saved = errno;
  NodeHolder who = NodeHolder::kOther;
  struct stat st {}, open {};
  struct flock fl {};
  if (platform::LStat(path, &st) != 0) {
    if (errno == ENOENT) who = NodeHolder::kGone;
  } else if (platform::IsMtdNode(path, st)) {
    Fd probe(platform::Open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!probe.ok()) {
      if (errno == ENOENT) who = NodeHolder::kGone;
    } else if (platform::FStat(probe.get(), &open) == 0) {
      const int mark = SameFile(st, open) ? MarkOn(probe.get(), &fl) : -1;
      if (!SameFile(st, open)) who = NodeHolder::kGone;
      // A write lock over the whole node is another operation judging
      // whether the unmarked node is stale.
      else if (mark == 0 || (mark == 1 && fl.l_type == F_WRLCK)) who = NodeHolder::kUnmarked;
      else if (mark == 1 && fl.l_type == F_RDLCK && fl.l_start == 0 && fl.l_len == kLoadMarkLength)
        who = NodeHolder::kLoad;
    }
  }
  // Removed or replaced while it was looked at: the path may be free now.
  struct stat now {};
  if (who == NodeHolder::kOther && (platform::LStat(path, &now) != 0 ? errno == ENOENT : !SameFile(st, now)))
    who = NodeHolder::kGone;
  errno = saved;
  return who;
}

}  // namespace om::flash
