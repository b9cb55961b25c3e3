// Two GPIO registers of the system-on-chip, which its driver offers as text
// files holding the value in hexadecimal.
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string_view>

#include "OmCgi.h"
#include "board/HexText.h"
#include "platform/Fd.h"
#include "platform/Platform.h"

namespace {

constexpr std::size_t kRegisterText = 128;
constexpr std::uint32_t kInitClear = 0x1A;  // bits 1, 3 and 4
constexpr std::uint32_t kInitSet = 0x01;

// The length of the register's text without its line end, the last byte
// read; -1 when the read failed.
ssize_t ReadRegister(int fd, char (&text)[kRegisterText]) {
  const ssize_t n = om::platform::Read(fd, text, kRegisterText);
  if (n < 0) return -1;
  return n > 0 ? n - 1 : 0;
}

std::uint32_t RegisterValue(const char (&text)[kRegisterText], ssize_t length) {
  return om::board::ParseHex32(std::string_view(text, static_cast<std::size_t>(length)));
}

}  // namespace

extern "C" {

OMCGI_API int gpio_get_value(const char *path) {
  om::Fd fd(om::platform::Open(path, O_RDONLY));
  if (!fd.ok()) {
    std::perror("open");
    return -1;
  }
  char text[kRegisterText] = {};
  const ssize_t length = ReadRegister(fd.get(), text);
  if (length < 0) {
    std::perror("[gpio_con]read gpio");
    return -1;
  }
  return static_cast<int>(RegisterValue(text, length));
}

OMCGI_API int OmGetGpioStatus(void) { return gpio_get_value("/proc/wmt/registers/GPIO_00DC"); }

OMCGI_API int gpio_init(void) {
  om::Fd fd(om::platform::Open("/proc/wmt/registers/GPIO_008C", O_RDWR));
  if (!fd.ok()) {
    const int err = errno;
    std::perror("open");
    return err;
  }
  char text[kRegisterText] = {};
  const ssize_t length = ReadRegister(fd.get(), text);
  if (length >= 0) {
    const std::uint32_t value = (RegisterValue(text, length) & ~kInitClear) | kInitSet;
    char out[11];
    const int n = std::snprintf(out, sizeof out, "0x%08x", static_cast<unsigned>(value));
    // The driver takes the text as it comes; a refused write leaves the
    // register as it was, which the caller cannot be told about.
    (void)om::platform::Write(fd.get(), out, static_cast<std::size_t>(n));
  }
  return 0;
}

}  // extern "C"
