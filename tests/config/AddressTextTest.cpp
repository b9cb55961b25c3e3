#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "OmCgi.h"
#include "support/Capture.h"

namespace {

using omtest::Capture;

TEST(AddressText, Ip2intPacksTheDottedTextInThirtyTwoBits) {
  const struct {
    const char *text;
    uint32_t packed;
  } cases[] = {
      {"192.168.1.1", 0xC0A80101},
      {"10.0.0.2", 0x0A000002},
      {"1.2.3.300", 0x0102042C},   // a part above 255 carries
      {"..1..2.3.4\n", 0x01020304},  // runs and leading dots skipped, newline ends
      {"1.2", 0x01020000},         // missing parts count 0
      {"1.2.3..4", 0x01020300},    // the fourth part runs to the end: ".4" reads 0
      {"1.2.3.4.5", 0x01020304},   // ... and "4.5" reads 4
      {"", 0},
      {" 7.x.-1.4junk", 0x06FFFF04},  // strtol rules: blanks, signs, no digits
  };
  for (const auto &c : cases) {
    std::string text = c.text;
    EXPECT_EQ(static_cast<uint32_t>(ip2int(text.data())), c.packed) << '"' << c.text << '"';
  }
}

// The first character is always the high digit, so "a" gives 0xA0 and not 0x0A. A third character
// is ignored.
TEST(AddressText, StrtointTakesTwoHexCharactersAndCountsOthersAsZero) {
  const struct {
    const char *text;
    int value;
  } cases[] = {{"00", 0x00}, {"1A", 0x1A}, {"2b", 0x2B}, {"fF", 0xFF}, {"a", 0xA0},
               {"zz", 0x00}, {"g5", 0x05}, {"", 0}, {"123", 0x12}};
  for (const auto &c : cases) EXPECT_EQ(Strtoint(c.text), c.value) << '"' << c.text << '"';
}

TEST(AddressText, Mac2arrFillsSixBytesAndLogsTheFirstFive) {
  std::string text = "00:1A:2b:03:04:05\n";
  OmCfgValue rec;
  std::memset(&rec, 0xEE, sizeof rec);
  auto out = Capture([&] { mac2arr(&rec, text.data()); });
  // The length is given because the first byte is zero and would end the text. The seventh byte
  // must keep its 0xEE filling.
  EXPECT_EQ(std::string(reinterpret_cast<char *>(rec.value), 7), std::string("\x00\x1A\x2B\x03\x04\x05\xEE", 7));
  EXPECT_EQ(out.err,
            "mac_save.data.array[0] = 00\n"
            "mac_save.data.array[1] = 1a\n"
            "mac_save.data.array[2] = 2b\n"
            "mac_save.data.array[3] = 03\n"
            "mac_save.data.array[4] = 04\n");
  EXPECT_EQ(out.out, "");
}

TEST(AddressText, Mac2arrGivesZeroForMissingPartsAndStaysInItsText) {
  const struct {
    const char *text;
    const char bytes[6];
  } cases[] = {
      {"1:2", {0x10, 0x20, 0, 0, 0, 0}},
      // The sixth part runs to the end, so its own leading ':' is a character
      // that counts 0, and a seventh part is no part.
      {"1:2:3:4:5::6", {0x10, 0x20, 0x30, 0x40, 0x50, 0x06}},
      {"1:2:3:4:5:6:7", {0x10, 0x20, 0x30, 0x40, 0x50, 0x60}},
      {"::aa::bb:cc:dd:ee:ff", {'\xAA', '\xBB', '\xCC', '\xDD', '\xEE', '\xFF'}},
      {"", {0, 0, 0, 0, 0, 0}},
  };
  for (const auto &c : cases) {
    // Exactly as long as the text, so a read past its end would show under
    // the sanitizers.
    const size_t n = std::strlen(c.text) + 1;
    std::unique_ptr<char[]> text(new char[n]);
    std::memcpy(text.get(), c.text, n);
    OmCfgValue rec{};
    Capture([&] { mac2arr(&rec, text.get()); });
    EXPECT_EQ(std::string(reinterpret_cast<char *>(rec.value), 6), std::string(c.bytes, 6)) << '"' << c.text << '"';
  }
}

}  // namespace
