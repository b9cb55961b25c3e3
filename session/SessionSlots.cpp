#include "session/SessionSlots.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/SafeOpen.h"
#include "platform/Platform.h"

namespace om::session {
namespace {

constexpr int kSlotFlags = O_NOFOLLOW | O_CLOEXEC;
constexpr const char *kSlotFolder = "/var/log";

// A lock of the open file description over the whole file, waited for.
// A kernel before 3.15 has no such locks (EINVAL); there the process's own
// record lock serves as well, since a process has each slot file open
// once at a time.
bool Lock(int fd, short type) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  if (platform::FcntlLock(fd, F_OFD_SETLKW, &fl) == 0) return true;
  return errno == EINVAL && platform::FcntlLock(fd, F_SETLKW, &fl) == 0;
}

// Writes `bytes` at offset 0; `written` counts what reached the file.
bool PutAt(int fd, std::span<const char> bytes, std::size_t &written) {
  written = 0;
  while (written < bytes.size()) {
    const ssize_t n = platform::PWrite(fd, bytes.data() + written, bytes.size() - written,
                               static_cast<off_t>(written));
    if (n <= 0) return false;
    written += static_cast<std::size_t>(n);
  }
  return true;
}

bool CutTo(int fd, std::size_t length) {
  return platform::FTruncate(fd, static_cast<off_t>(length)) == 0;
}

bool WriteRecord(int fd, std::span<const char> record) {
  while (!record.empty()) {
    const ssize_t n = platform::Write(fd, record.data(), record.size());
    if (n <= 0) return false;
    record = record.subspan(static_cast<std::size_t>(n));
  }
  return true;
}

// Closes and removes a slot file this call created; errno stays.
void Discard(Fd &fd, int slot) {
  const int saved = errno;
  fd.Reset();
  platform::Unlink(SlotPathOf(slot).text);
  errno = saved;
}

// Creates the slot file exclusively, owner read and write only.
Fd CreateSlot(int slot) {
  Fd fd(platform::Open(SlotPathOf(slot).text, O_WRONLY | O_CREAT | O_EXCL | kSlotFlags, 0600));
  // The umask must not leave the owner unable to read the session back.
  if (fd.ok() && platform::FChmod(fd.get(), 0600) != 0) Discard(fd, slot);
  return fd;
}

}  // namespace

bool ReadSlot(int slot, int flags, Slot &out, bool locked) {
  out.number = slot;
  // Only a regular file counts: a FIFO or a device planted at a slot path
  // must not block or feed a page program.
  struct stat st {};
  OpenStep step;
  out.fd = OpenChecked(
      SlotPathOf(slot).text, flags | kSlotFlags | O_NONBLOCK, 0, st,
      [](int, const struct stat &s) { return S_ISREG(s.st_mode); }, EINVAL, step);
  if (!out.fd.ok()) return false;
  if (locked && !Lock(out.fd.get(), F_RDLCK)) {
    out.fd.Reset();
    return false;
  }
  // A slot file is a regular file: one read returns all of its first 80
  // bytes, or all there is.
  const ssize_t n = platform::Read(out.fd.get(), out.record.bytes, kRecordMax);
  if (n < 0) {
    out.fd.Reset();
    return false;
  }
  out.record.size = static_cast<std::size_t>(n);
  return true;
}

bool SettleSlot(Slot &slot) {
  if (!Lock(slot.fd.get(), F_RDLCK)) {
    slot.fd.Reset();
    return false;
  }
  const ssize_t n = platform::PRead(slot.fd.get(), slot.record.bytes, kRecordMax, 0);
  if (n < 0) {
    slot.fd.Reset();
    return false;
  }
  slot.record.size = static_cast<std::size_t>(n);
  return true;
}

bool SlotExpired(const Slot &slot, long long now, long long limit) {
  if (Whole(slot.record)) return Expired(slot.record, now, limit);
  // Asked only here: a whole record, the usual case, needs no more calls.
  struct stat st {};
  if (platform::FStat(slot.fd.get(), &st) != 0) return false;
  return Elapsed(st.st_mtim.tv_sec, now, limit);
}

bool RewriteSlot(Slot &slot, std::span<const char> record, bool durable) {
  const int fd = slot.fd.get();
  // The shared lock is given up before the exclusive one is asked for:
  // two refreshes that raised theirs at once would wait for each other.
  if (!Lock(fd, F_UNLCK) || !Lock(fd, F_WRLCK)) return false;
  const Record &old = slot.record;
  std::size_t written = 0;
  // An old record of 80 bytes may have more behind it, never read.
  const bool cut = old.size > record.size() || old.size == kRecordMax;
  if (!PutAt(fd, record, written) || (cut && !CutTo(fd, record.size()))) {
    // Back to the old bytes, which fitted before; should that fail too,
    // nothing more can be done from here.
    const int saved = errno;
    std::size_t ignored;
    PutAt(fd, std::span<const char>(old.bytes, written < old.size ? written : old.size), ignored);
    if (written > old.size) CutTo(fd, old.size);
    errno = saved;
    return false;
  }
  if (durable) {
    // Readers need not wait for storage. Should the unlock fail, closing
    // the descriptor ends the lock all the same.
    Lock(fd, F_UNLCK);
    if (platform::Flush(fd) != 0) return false;
  }
  return slot.fd.Reset() == 0;
}

bool RemoveSlot(const Slot &slot) {
  const SlotPath path = SlotPathOf(slot.number);
  struct stat read {}, named {};
  if (platform::FStat(slot.fd.get(), &read) != 0) return false;
  if (platform::LStat(path.text, &named) != 0) return errno == ENOENT;
  // Removed meanwhile and taken by a new login: that one stays.
  if (named.st_dev != read.st_dev || named.st_ino != read.st_ino) return true;
  return platform::Unlink(path.text) == 0 || errno == ENOENT;
}

int ClaimSlot(std::span<const char> record) {
  int slot = 1;
  // The record goes into an unnamed file, which then takes the first free
  // slot name: creation stays exclusive, and the slot never holds less
  // than the whole record, not even when the process is killed meanwhile.
  Fd unnamed(platform::Open(kSlotFolder, O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
  if (unnamed.ok()) {
    if (platform::FChmod(unnamed.get(), 0600) != 0 || !WriteRecord(unnamed.get(), record)) return -1;
    for (; slot <= kSlotCount; ++slot) {
      if (platform::LinkUnnamed(unnamed.get(), SlotPathOf(slot).text) == 0) return slot;
      // A name that cannot be given for another reason is claimed the
      // plain way below, from this slot on.
      if (errno != EEXIST) break;
    }
    if (slot > kSlotCount) return 0;
  }
  // Where unnamed files cannot be made, the file is created empty and
  // written next. Meanwhile readers find a record that matches nothing
  // and that no clean-up removes while it is recent (SlotExpired).
  Fd fd;
  for (; slot <= kSlotCount; ++slot) {
    fd = CreateSlot(slot);
    if (fd.ok()) break;
  }
  if (!fd.ok()) return 0;
  // A slot without its record would hold a login that nobody can use.
  if (!WriteRecord(fd.get(), record) || fd.Reset() != 0) {
    Discard(fd, slot);
    return -1;
  }
  return slot;
}

}  // namespace om::session
