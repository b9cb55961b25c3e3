// OmGetSysInfo and WiMacFromFile over arbitrary files, against the model
// of the rules: every byte of the caller's buffers, the results and
// standard error. The files of /tmp may also be symbolic links (to a
// file that must never show), FIFOs or folders. Input: one byte whose
// low three bits say what "/tmp/sum" is and the next three what
// "/tmp/wifiaddress" is (0 none, 1 or 5 to 7 a file, 2 a link, 3 a FIFO,
// 4 a folder), bit 6 "no /etc/sys.ver"; then sys.ver, sum and
// wifiaddress, separated.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "FuzzSupport.h"
#include "OmCgi.h"
#include "model/Models.h"

namespace {

using ommodel::Kind;

Kind KindOf(unsigned bits) {
  switch (bits & 7) {
    case 0: return Kind::kAbsent;
    case 2: return Kind::kSymlink;
    case 3: return Kind::kFifo;
    case 4: return Kind::kDirectory;
    default: return Kind::kRegular;
  }
}

ommodel::Found Place(const std::string &abs, Kind kind, std::string_view bytes) {
  const std::string path = omfuzz::P(abs);
  ::unlink(path.c_str());
  ::rmdir(path.c_str());
  ommodel::Found f{kind, {}};
  switch (kind) {
    case Kind::kAbsent: break;
    case Kind::kRegular:
      omfuzz::WriteFile(abs, bytes);
      f.bytes = std::string(bytes);
      break;
    case Kind::kSymlink:
      // The link's target holds what an attacker would like to see shown.
      omfuzz::WriteFile("/etc/content/secret", "0123456789abcdef:00:11:22:33:44\n");
      if (::symlink(omfuzz::P("/etc/content/secret").c_str(), path.c_str()) != 0) omfuzz::Fail("symlink");
      break;
    case Kind::kFifo:
      if (::mkfifo(path.c_str(), 0600) != 0) omfuzz::Fail("mkfifo");
      break;
    case Kind::kDirectory:
      if (::mkdir(path.c_str(), 0700) != 0) omfuzz::Fail("mkdir");
      break;
  }
  return f;
}

std::string Pattern(size_t n, unsigned seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((seed + i * 37) & 0xFF);
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  omfuzz::SetUp();
  if (size < 1) return 0;
  const unsigned flags = data[0];
  auto parts = omfuzz::Split(data + 1, size - 1, 3);
  parts.resize(3);
  const std::string input(reinterpret_cast<const char *>(data), size);

  ommodel::Text sysver;
  if (flags & 0x40) {
    omfuzz::RemoveFile("/etc/sys.ver");
  } else {
    omfuzz::WriteFile("/etc/sys.ver", parts[0]);
    sysver = std::string(parts[0]);
  }
  const ommodel::Found sum = Place("/tmp/sum", KindOf(flags), parts[1]);
  const ommodel::Found wifi = Place("/tmp/wifiaddress", KindOf(flags >> 3), parts[2]);

  // The caller's buffer starts with bytes of its own, which the call must
  // leave where the rules leave them.
  const std::string before = Pattern(97, flags);
  char *buf = static_cast<char *>(std::malloc(97));
  std::memcpy(buf, before.data(), 97);
  int rc = 0;
  const omfuzz::Stdio io = omfuzz::CaptureStdio([&] { rc = OmGetSysInfo(buf); });
  const ommodel::SysInfo want = ommodel::GetSysInfo(sysver, sum, before);
  if (rc != want.rc) omfuzz::Differ("OmGetSysInfo result", input, std::to_string(rc), std::to_string(want.rc));
  if (std::string(buf, 97) != want.buffer) omfuzz::Differ("OmGetSysInfo", input, std::string(buf, 97), want.buffer);
  if (!io.out.empty() || !io.err.empty()) omfuzz::Differ("OmGetSysInfo output", input, io.out + io.err, "");
  std::free(buf);

  const std::string mac_before = Pattern(6, flags + 1);
  unsigned char *mac = static_cast<unsigned char *>(std::malloc(6));
  std::memcpy(mac, mac_before.data(), 6);
  errno = 0;
  const omfuzz::Stdio io2 = omfuzz::CaptureStdio([&] { rc = WiMacFromFile(mac); });
  const ommodel::WifiMac want_mac = ommodel::MacFromFile(wifi, mac_before);
  const std::string got_mac(reinterpret_cast<char *>(mac), 6);
  if (rc != want_mac.rc) omfuzz::Differ("WiMacFromFile result", input, std::to_string(rc), std::to_string(want_mac.rc));
  if (got_mac != want_mac.bytes) omfuzz::Differ("WiMacFromFile", input, got_mac, want_mac.bytes);
  if (io2.err != want_mac.err || !io2.out.empty()) omfuzz::Differ("WiMacFromFile stderr", input, io2.out + io2.err, want_mac.err);
  std::free(mac);
  return 0;
}
