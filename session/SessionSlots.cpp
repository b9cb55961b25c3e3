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

// Whether the bytes end as every record does, with a separator: a read
// that stopped anywhere else was cut short, or met a record being written.
bool EndsAtSeparator(const Record &record) {
  return record.size >= 2 && record.bytes[record.size - 2] == '\0' && record.bytes[record.size - 1] == '\n';
}

// Reads the first 80 bytes. One read brings a whole record; only a read
// that stops elsewhere than after a separator asks again, until the end of
// the file.
bool ReadRecord(int fd, Record &record) {
  record.size = 0;
  do {
    const ssize_t n = platform::PRead(fd, record.bytes + record.size, kRecordMax - record.size,
                                      static_cast<off_t>(record.size));
    if (n < 0) return false;
    if (n == 0) break;
    record.size += static_cast<std::size_t>(n);
  } while (record.size < kRecordMax && !EndsAtSeparator(record));
  return true;
}

SlotState Unreadable(Slot &slot) {
  const int saved = errno;
  slot.fd.Reset();
  errno = saved;
  return SlotState::kUnreadable;
}

}  // namespace

SlotState ReadSlot(int slot, int flags, Slot &out, uid_t owner, short lock) {
  out.number = slot;
  // Only a regular file of the library's own counts: a FIFO or a device
  // planted at a slot path must not block or feed a page program, nor
  // another user's file hold every session call at its lock.
  struct stat st {};
  OpenStep step;
  out.fd = OpenChecked(
      SlotPathOf(slot).text, flags | kSlotFlags | O_NONBLOCK, 0, st,
      [owner](int, const struct stat &s) { return OwnFile(s, owner); }, EPERM, step);
  if (!out.fd.ok()) {
    // Nothing there, a symbolic link (O_NOFOLLOW), a directory, a socket
    // or a file refused by the rule: no slot file. Any other failure
    // leaves the slot unjudged.
    if (step == OpenStep::kRule) return SlotState::kNone;
    if (errno == ENOENT || errno == ELOOP || errno == EISDIR || errno == ENXIO) return SlotState::kNone;
    return SlotState::kUnreadable;
  }
  out.dev = st.st_dev;
  out.ino = st.st_ino;
  if (lock != F_UNLCK && !LockSlotFile(out.fd.get(), lock)) return Unreadable(out);
  out.lock = lock;
  if (!ReadRecord(out.fd.get(), out.record)) return Unreadable(out);
  return SlotState::kRead;
}

bool UnlockSlot(Slot &slot) {
  if (slot.lock == F_UNLCK) return true;
  if (!LockSlotFile(slot.fd.get(), F_UNLCK)) return false;
  slot.lock = F_UNLCK;
  return true;
}

SlotState SettleSlot(Slot &slot, short type) {
  const int fd = slot.fd.get();
  // The shared lock is given up before the exclusive one is asked for:
  // two refreshes that raised theirs at once would wait for each other.
  if (type == F_WRLCK && !UnlockSlot(slot)) return Unreadable(slot);
  if (!LockSlotFile(fd, type)) return Unreadable(slot);
  slot.lock = type;
  struct stat st {};
  if (platform::FStat(fd, &st) != 0) return Unreadable(slot);
  // Removed before the lock was had: that removal stands.
  if (st.st_nlink == 0) {
    slot.fd.Reset();
    return SlotState::kNone;
  }
  if (!ReadRecord(fd, slot.record)) return Unreadable(slot);
  return SlotState::kRead;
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
  const Record &old = slot.record;
  std::size_t written = 0;
  // An old record of 80 bytes may have more behind it, never read.
  const bool cut = old.size > record.size() || old.size == kRecordMax;
  const bool ok = PutAt(fd, record, written) && (!cut || CutTo(fd, record.size())) &&
                  (!durable || platform::Flush(fd) == 0);
  if (!ok) {
    // Back to the old bytes, which fitted before, still under the write
    // lock: no reader has seen the new ones. Should that fail too, nothing
    // more can be done from here.
    const int saved = errno;
    std::size_t ignored;
    PutAt(fd, std::span<const char>(old.bytes, old.size), ignored);
    if (written > old.size) CutTo(fd, old.size);
    slot.fd.Reset();
    errno = saved;
    return false;
  }
  // Written (and flushed when asked): what close may say after that is no
  // news about the record.
  slot.fd.Reset();
  return true;
}

Removal UnlinkSlot(const Slot &slot) {
  const SlotPath path = SlotPathOf(slot.number);
  struct stat named {};
  if (platform::LStat(path.text, &named) != 0) return errno == ENOENT ? Removal::kGone : Removal::kFailed;
  if (named.st_dev != slot.dev || named.st_ino != slot.ino) return Removal::kGone;
  if (platform::Unlink(path.text) == 0) return Removal::kRemoved;
  return errno == ENOENT ? Removal::kGone : Removal::kFailed;
}

int ClaimSlot(std::span<const char> record, const NamesLock &) {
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
  // and that no clean-up removes while it is recent (SlotExpired), nor
  // while the names are held.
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
