// The digit arithmetic of "%XX" escapes, shared by unescape_url and the
// form-field decoder.
#pragma once

namespace om::web {

// Not validated: any character gives some digit, as browsers never send
// anything but hex digits and old pages rely on the arithmetic.
constexpr unsigned EscapeDigit(unsigned char c) { return c > 64 ? (c & ~0x20u) - 55 : c - 48u; }

constexpr unsigned char EscapeByte(unsigned char hi, unsigned char lo) {
  return static_cast<unsigned char>((EscapeDigit(hi) * 16 + EscapeDigit(lo)) & 0xFFu);
}

}  // namespace om::web
