// The hexadecimal reader of the register and address files, at every
// boundary of its rules: which blanks lead, when "0x" is a prefix, where the
// digits end.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>

#include "board/HexText.h"

namespace {

struct Case {
  std::string_view text;
  std::uint32_t value;
};

// A line the reader is given parts of: it stops at a part's end, whatever
// follows.
constexpr std::string_view kLine = " \t0x12:34";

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
    {kLine.substr(0, 1), 0},
    {kLine.substr(2, 1), 0},
    {kLine.substr(2, 2), 0},
    {kLine.substr(2, 3), 0x1},
    {kLine.substr(2, 4), 0x12},
};

// The values as the compiler reads them: a read past a text's end is an
// error of the build there, where at run time it would go unseen.
constexpr auto kConstantValues = [] {
  std::array<std::uint32_t, std::size(kCases)> values{};
  for (std::size_t i = 0; i < values.size(); ++i) values[i] = om::board::ParseHex32(kCases[i].text);
  return values;
}();

TEST(HexText, EveryBoundaryOfTheRules) {
  for (std::size_t i = 0; i < std::size(kCases); ++i) {
    const Case &c = kCases[i];
    SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
    EXPECT_EQ(om::board::ParseHex32(c.text), c.value);
    EXPECT_EQ(kConstantValues[i], c.value);
  }
}

}  // namespace
