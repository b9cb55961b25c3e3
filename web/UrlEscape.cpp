// The "%XX" escapes of form fields.
#include "OmCgi.h"
#include "web/EscapeDigit.h"

namespace {

constexpr int Decode(const char *what) {
  return om::web::EscapeByte(static_cast<unsigned char>(what[0]), static_cast<unsigned char>(what[1]));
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
