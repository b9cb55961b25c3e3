// The hexadecimal reader of the register and address files, at every
// boundary of its rules: which blanks lead, when "0x" is a prefix, where the
// digits end. The table is also read in a constant expression, where a read
// past the end of a text is an error of the build.
#include <gtest/gtest.h>

#include <string_view>

#include "board/HexText.h"

namespace {

struct Case {
  std::string_view text;
  std::uint32_t value;
};

constexpr Case kCases[] = {
    // White space is ' ' and '\t' to '\r'; the characters around that
    // range are not.
    {"\t1", 0x1},
    {"\n\v\f\r2", 0x2},
    {"\r3", 0x3},
    {"\x08"
     "4",
     0},
    {"\x0e"
     "5",
     0},
    {" ", 0},
    {" \t\r", 0},
    {"", 0},
    // "0x" or "0X" is a prefix only when a digit follows it.
    {"0", 0},
    {"0x", 0},
    {"0X", 0},
    {"0x1", 0x1},
    {"0X1F", 0x1F},
    {"0x01", 0x1},
    {"0x0", 0},
    {"0xg", 0},
    {"0x1z", 0x1},
    {"0y1", 0},
    {"012", 0x12},
    {"  0xAbC\n", 0xABC},
    // Digits run to the first other character; the low 32 bits are kept.
    {"1f:2", 0x1F},
    {"123456789", 0x23456789},
};

constexpr bool AllHold() {
  for (const Case &c : kCases)
    if (om::board::ParseHex32(c.text) != c.value) return false;
  return true;
}
static_assert(AllHold());

TEST(HexText, EveryBoundaryOfTheRules) {
  for (const Case &c : kCases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
    EXPECT_EQ(om::board::ParseHex32(c.text), c.value);
  }
}

// A text cut out of a longer one: the reader stops at its end, whatever
// follows it.
TEST(HexText, AViewEndsAtItsSize) {
  constexpr std::string_view line = " \t0x12:34";
  static_assert(om::board::ParseHex32(line.substr(0, 1)) == 0);
  static_assert(om::board::ParseHex32(line.substr(2, 1)) == 0);
  static_assert(om::board::ParseHex32(line.substr(2, 2)) == 0);
  static_assert(om::board::ParseHex32(line.substr(2, 3)) == 0x1);
  EXPECT_EQ(om::board::ParseHex32(line.substr(2, 4)), 0x12u);
}

}  // namespace
