// Hexadecimal texts as the register files and "/tmp/wifiaddress" hold them:
// leading white space and "0x" allowed, digits up to the first other
// character, no digits reads as 0; the value keeps its low 32 bits.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/HexDigit.h"

namespace om::board {

constexpr std::uint32_t ParseHex32(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
      i + 2 < text.size() && HexDigit(text[i + 2]) >= 0)
    i += 2;
  std::uint32_t value = 0;
  for (; i < text.size() && HexDigit(text[i]) >= 0; ++i)
    value = (value << 4) | static_cast<std::uint32_t>(HexDigit(text[i]));
  return value;
}

static_assert(ParseHex32(" 0x1F\n") == 0x1F);
static_assert(ParseHex32("0x") == 0);
static_assert(ParseHex32("zz") == 0);
static_assert(ParseHex32("80000000") == 0x80000000u);

}  // namespace om::board
