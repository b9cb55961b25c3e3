// The firmware identity: version, date and third word of "/etc/sys.ver",
// and the checksum text of "/tmp/sum".
#include <cctype>
#include <cstdio>
#include <cstring>

#include "OmCgi.h"
#include "platform/Fd.h"
#include "platform/Platform.h"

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

  om::File sum(om::platform::FOpen("/tmp/sum", "r"));
  char *checksum = buffer + OM_SYSINFO_CHECKSUM;
  if (!sum.ok()) {
    SetSlot(checksum, "------------");
    return -1;
  }
  const std::size_t n = std::fread(checksum, 1, kChecksumLength, sum.get());
  // A short file must not leave the caller's old bytes in the text.
  std::memset(checksum + n, 0, kChecksumLength - n);
  for (int i = 0; i < kChecksumLength; ++i)
    checksum[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(checksum[i])));
  checksum[kChecksumLength] = '\0';
  return 0;
}

}  // extern "C"
