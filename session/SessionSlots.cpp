#include "session/SessionSlots.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Platform.h"

namespace om::session {
namespace {

constexpr int kSlotFlags = O_NOFOLLOW | O_CLOEXEC;

// Opens an existing slot file. Only a regular file counts: a FIFO or a
// device planted at a slot path must not block or feed a page program.
Fd OpenExisting(int slot, int flags) {
  Fd fd(platform::Open(SlotPathOf(slot).text, flags | kSlotFlags | O_NONBLOCK));
  if (!fd.ok()) return fd;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return Fd();
  return fd;
}

}  // namespace

bool ReadSlot(int slot, int flags, Record &out) {
  Fd fd = OpenExisting(slot, flags);
  if (!fd.ok()) return false;
  // A slot file is a regular file: one read returns all of its first 80
  // bytes, or all there is.
  ssize_t n;
  do {
    n = platform::Read(fd.get(), out.bytes, kRecordMax);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return false;
  out.size = static_cast<std::size_t>(n);
  return true;
}

Fd CreateSlot(int slot) {
  Fd fd(platform::Open(SlotPathOf(slot).text, O_WRONLY | O_CREAT | O_EXCL | kSlotFlags, 0600));
  // The umask must not leave the owner unable to read the session back.
  if (fd.ok() && ::fchmod(fd.get(), 0600) != 0) {
    const int saved = errno;
    fd.Reset();
    platform::Unlink(SlotPathOf(slot).text);
    errno = saved;
  }
  return fd;
}

bool WriteRecord(int fd, std::span<const char> record) {
  while (!record.empty()) {
    const ssize_t n = platform::Write(fd, record.data(), record.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    record = record.subspan(static_cast<std::size_t>(n));
  }
  return true;
}

bool RewriteSlot(int slot, std::span<const char> record, bool durable) {
  // No O_CREAT: a session removed meanwhile stays removed.
  Fd fd = OpenExisting(slot, O_WRONLY | O_TRUNC);
  if (!fd.ok()) return false;
  if (!WriteRecord(fd.get(), record)) return false;
  if (durable && ::fsync(fd.get()) != 0) return false;
  return fd.Reset() == 0;
}

bool RemoveSlot(int slot) {
  return platform::Unlink(SlotPathOf(slot).text) == 0 || errno == ENOENT;
}

}  // namespace om::session
