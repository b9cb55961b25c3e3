// Conversions of support-file texts: dotted IPv4 to the packed form, MAC
// address text to six bytes, two hexadecimal characters to a byte.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "OmCgi.h"
#include "common/HexDigit.h"

namespace {

// A character that is no hexadecimal digit (the terminator included)
// counts as 0.
constexpr int HexValue(char c) { return om::HexDigit(c) < 0 ? 0 : om::HexDigit(c); }

// Splits `text` in place into `count` parts: all but the last end at
// `separator` (runs and leading separators are skipped), the last runs to
// a newline or the end. Missing parts are null: once strtok_r has answered
// null it answers null to every later call on the same text. It stops at
// the terminator, so nothing past the text is read.
template <int count>
void Split(char *text, const char *separator, char *(&parts)[count]) {
  char *rest = nullptr;
  for (int i = 0; i < count; ++i)
    parts[i] = strtok_r(i == 0 ? text : nullptr, i + 1 < count ? separator : "\n", &rest);
}

}  // namespace

extern "C" {

OMCGI_API int Strtoint(const char *text) {
  if (text[0] == '\0') return 0;
  return HexValue(text[0]) << 4 | HexValue(text[1]);
}

OMCGI_API int ip2int(char *text) {
  char *parts[4];
  Split(text, ".", parts);
  uint32_t packed = 0;
  for (char *part : parts) {
    // Computed in 32 bits, so a part above 255 carries into the next octet.
    uint32_t n = part ? static_cast<uint32_t>(strtol(part, nullptr, 10)) : 0;
    packed = (packed << 8) + n;
  }
  return static_cast<int>(packed);
}

OMCGI_API void mac2arr(OmCfgValue *out, char *text) {
  char *parts[6];
  Split(text, ":", parts);
  for (int i = 0; i < 6; ++i) {
    out->value[i] = static_cast<unsigned char>(parts[i] ? Strtoint(parts[i]) : 0);
    if (i < 5) fprintf(stderr, "mac_save.data.array[%d] = %02x\n", i, out->value[i]);
  }
}

}  // extern "C"
