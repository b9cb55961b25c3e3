// The "%XX" escapes of form fields.
#include "OmCgi.h"

namespace {

// Not validated: any character gives some digit, as browsers never send
// anything but hex digits and old pages rely on the arithmetic.
constexpr unsigned Digit(char c) {
  const unsigned u = static_cast<unsigned char>(c);
  return u > 64 ? (u & ~0x20u) - 55 : u - 48;
}

constexpr int Decode(const char *what) {
  return static_cast<int>((Digit(what[0]) * 16 + Digit(what[1])) & 0xFFu);
}

static_assert(Decode("41") == 'A' && Decode("4a") == 'J' && Decode("4A") == 'J');
static_assert(Decode("25") == '%' && Decode("00") == 0 && Decode("ff") == 255);

}  // namespace

extern "C" {

OMCGI_API int x2c(const char *what) { return Decode(what); }

OMCGI_API void unescape_url(char *url) {
  char *out = url;
  const char *in = url;
  while (*in != '\0') {
    // A "%" without two characters behind it is kept as it stands, so
    // nothing past the terminator is ever read.
    if (in[0] == '%' && in[1] != '\0' && in[2] != '\0') {
      *out++ = static_cast<char>(Decode(in + 1));
      in += 3;
    } else {
      *out++ = *in++;
    }
  }
  *out = '\0';
}

}  // extern "C"
