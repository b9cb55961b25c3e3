// The MAC address of the wireless interface: asked from the driver, or read
// from "/tmp/wifiaddress" as another program of the device left it.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <net/if.h>
#include <string_view>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <sys/stat.h>

#include "OmCgi.h"
#include "board/HexText.h"
#include "platform/Fd.h"
#include "platform/Platform.h"
#include "common/SafeOpen.h"
#include "common/TextView.h"

namespace {

// The wireless drivers' interface names, in the order they are asked.
constexpr const char *kWirelessInterfaces[] = {"ath0", "ra0", "rausb0"};
constexpr char kNoAddress[] = "----------------";

bool HardwareAddress(int sock, const char *name, unsigned char (&mac)[6]) {
  ifreq req;
  std::memset(&req, 0, sizeof req);
  std::strncpy(req.ifr_name, name, IFNAMSIZ - 1);
  if (om::platform::Ioctl(sock, SIOCGIFHWADDR, &req) != 0) return false;
  std::memcpy(mac, req.ifr_hwaddr.sa_data, sizeof mac);
  return true;
}

}  // namespace

extern "C" {

OMCGI_API char *GetWirelessMacAddr(char *buffer) {
  if (buffer == nullptr) return nullptr;
  om::Fd sock(om::platform::Socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  unsigned char mac[6];
  bool found = false;
  if (sock.ok()) {
    for (const char *name : kWirelessInterfaces)
      if ((found = HardwareAddress(sock.get(), name, mac))) break;
  }
  if (!found) {
    std::memcpy(buffer, kNoAddress, sizeof kNoAddress);
    return buffer;
  }
  std::snprintf(buffer, 18, "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2], mac[3],
                mac[4], mac[5]);
  for (int i = 0; i < 17; ++i)
    buffer[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(buffer[i])));
  buffer[17] = '\0';
  return buffer;
}

OMCGI_API int WiMacFromFile(unsigned char mac[6]) {
  char line[18] = {};
  {
    // Any local user can plant a link or a FIFO in /tmp: what is not a
    // regular file there is a file that cannot be opened.
    struct stat st {};
    om::Fd fd(om::OpenTextFile("/tmp/wifiaddress", st, om::Folder::kShared));
    if (!fd.ok()) {
      std::perror("fopen fp error");
      return 1;
    }
    // The first line is within the first 17 bytes; the zero-filled line
    // keeps its terminator behind them. A read error leaves no line.
    if (om::platform::Read(fd.get(), line, sizeof line - 1) < 0) return 1;
  }
  std::string_view text(line, std::strcspn(line, "\r\n"));

  // Groups between runs of ':'; all six must be there before mac changes.
  unsigned char bytes[6];
  for (unsigned char &byte : bytes) {
    const std::size_t start = text.find_first_not_of(':');
    if (start == std::string_view::npos) return 1;
    text.remove_prefix(start);
    const std::string_view group = om::Head(text, text.find(':'));
    byte = static_cast<unsigned char>(om::board::ParseHex32(group) & 0xFF);
    text.remove_prefix(group.size());
  }
  std::memcpy(mac, bytes, sizeof bytes);
  return 0;
}

}  // extern "C"
