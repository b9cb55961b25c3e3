// The firmware identity: version, date and third word of "/etc/sys.ver",
// and the checksum text of "/tmp/sum".
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

#include "OmCgi.h"
#include "platform/Fd.h"
#include "platform/Platform.h"
#include "common/SafeOpen.h"

namespace {

constexpr int kChecksumLength = 32;

// Reads the next white-space separated word into a slot of `size` bytes,
// cut to the slot. False (slot untouched) when the file has no more words.
bool ReadWord(std::FILE *fp, char *slot, std::size_t size) {
  int c;
  do {
    c = std::getc(fp);
  } while (c != EOF && std::isspace(c));
  if (c == EOF) return false;
  std::size_t n = 0;
  for (; c != EOF && !std::isspace(c); c = std::getc(fp))
    if (n + 1 < size) slot[n++] = static_cast<char>(c);
  slot[n] = '\0';
  return true;
}

void SetSlot(char *slot, const char *text) { std::memcpy(slot, text, std::strlen(text) + 1); }

// Up to `size` bytes from the start of the file; the count, or -1.
ssize_t ReadUpTo(int fd, char *out, std::size_t size) {
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = om::platform::Read(fd, out + got, size - got);
    if (n < 0) return -1;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(got);
}

}  // namespace

extern "C" {

OMCGI_API int OmGetSysInfo(char *buffer) {
  if (buffer == nullptr) return -1;
  std::memset(buffer, 0, 4);

  {
    om::File ver(om::platform::FOpen("/etc/sys.ver", "r"));
    if (!ver.ok()) {
      SetSlot(buffer + OM_SYSINFO_VERSION, "0.0.0.0");
      SetSlot(buffer + OM_SYSINFO_DATE, "20070101");
      SetSlot(buffer + OM_SYSINFO_EXTRA, "--------");
      return -1;
    }
    if (ReadWord(ver.get(), buffer + OM_SYSINFO_VERSION, 16) &&
        ReadWord(ver.get(), buffer + OM_SYSINFO_DATE, 16))
      ReadWord(ver.get(), buffer + OM_SYSINFO_EXTRA, 32);
  }

  // Any local user can plant a link or a FIFO in /tmp: what is not a
  // regular file there counts as a missing checksum.
  struct stat st {};
  om::Fd sum(om::OpenTextFile("/tmp/sum", st, om::Folder::kShared));
  char *checksum = buffer + OM_SYSINFO_CHECKSUM;
  if (!sum.ok()) {
    SetSlot(checksum, "------------");
    return -1;
  }
  // A read error gives what was read before it, as a stream would.
  const ssize_t got = ReadUpTo(sum.get(), checksum, kChecksumLength);
  const std::size_t n = got < 0 ? 0 : static_cast<std::size_t>(got);
  // A short file must not leave the caller's old bytes in the text.
  std::memset(checksum + n, 0, kChecksumLength - n);
  for (int i = 0; i < kChecksumLength; ++i)
    checksum[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(checksum[i])));
  checksum[kChecksumLength] = '\0';
  return 0;
}

}  // extern "C"
