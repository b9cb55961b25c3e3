// unescape_url and x2c over arbitrary text, against the documented rule.
#include <cstdlib>
#include <cstring>
#include <string>

#include "FuzzSupport.h"
#include "OmCgi.h"

namespace {

unsigned Digit(unsigned char c) { return c > 64 ? (c & ~0x20u) - 55 : c - 48u; }
unsigned Byte(unsigned char a, unsigned char b) { return (Digit(a) * 16 + Digit(b)) & 0xFF; }

// The decoding as documented; a "%" without two characters after it stays.
std::string Reference(const std::string &in) {
  std::string out;
  for (size_t i = 0; i < in.size();) {
    if (in[i] == '%' && i + 2 < in.size()) {
      out += static_cast<char>(Byte(static_cast<unsigned char>(in[i + 1]), static_cast<unsigned char>(in[i + 2])));
      i += 3;
    } else {
      out += in[i++];
    }
  }
  return out.substr(0, out.find('\0'));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string_view raw(reinterpret_cast<const char *>(data), size);
  for (size_t i = 0; i + 1 < size; ++i) {
    if (static_cast<unsigned>(x2c(raw.data() + i)) != Byte(data[i], data[i + 1])) omfuzz::Fail("x2c", raw.substr(i, 2));
  }
  const std::string text = omfuzz::Text(raw);
  // Exactly sized, so a read or write past the terminator is caught.
  char *buf = static_cast<char *>(std::malloc(text.size() + 1));
  std::memcpy(buf, text.c_str(), text.size() + 1);
  unescape_url(buf);
  if (Reference(text) != buf) omfuzz::Fail("unescape_url", text);
  std::free(buf);
  return 0;
}
