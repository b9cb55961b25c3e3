// The value of one hexadecimal digit, for the parsers of register files,
// address files and support-file texts.
#pragma once

namespace om {

// 0 to 15, or -1 for any other character (the terminator included).
constexpr int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

static_assert(HexDigit('0') == 0 && HexDigit('f') == 15 && HexDigit('F') == 15 && HexDigit('g') == -1);

}  // namespace om
