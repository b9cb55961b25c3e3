// The form omcfg shows an item in is the form it reads: for every item
// and every byte an image can hold there, parsing what Format printed
// gives back the item's bytes, and nothing else is accepted in its place.
#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

#include "ItemFormat.h"
#include "OmCgi.h"

namespace {

using Image = std::vector<unsigned char>;

// Each item's bytes printed and parsed back into `into`, the bytes of no
// item through their lines: `into` then equals `from`.
void RoundTrip(const Image &from, Image &into) {
  std::memcpy(gOmSysCfg, from.data(), OM_SYS_CFG_SIZE);
  std::vector<std::pair<int, std::string>> shown;
  for (int id = 0; id < OM_CFG_ITEM_COUNT; ++id) shown.emplace_back(id, omcfg::Format(id, OmSysGetCfg(id)));
  const std::vector<std::string> gaps = omcfg::GapLines(gOmSysCfg);
  std::memcpy(gOmSysCfg, into.data(), OM_SYS_CFG_SIZE);
  for (const auto &[id, text] : shown) {
    std::string error;
    const auto v = omcfg::Parse(id, text, error);
    ASSERT_TRUE(v) << omcfg::ItemName(id) << "=" << text << ": " << error;
    ASSERT_EQ(OmSysSetCfg(id, *v), 0);
  }
  for (const std::string &line : gaps) {
    const std::size_t eq = line.find('=');
    std::string error;
    const auto raw = omcfg::ParseGap(line.substr(0, eq), line.substr(eq + 1), error);
    ASSERT_TRUE(raw) << line << ": " << error;
    std::memcpy(gOmSysCfg + raw->offset, raw->bytes.data(), raw->bytes.size());
  }
  into.assign(gOmSysCfg, gOmSysCfg + OM_SYS_CFG_SIZE);
}

void ExpectRoundTrip(const Image &image, const std::string &what) {
  SCOPED_TRACE(what);
  for (const unsigned char other : {0x00, 0xFF, 0x5A}) {
    Image into(OM_SYS_CFG_SIZE, other);
    RoundTrip(image, into);
    for (int at = 0; at < OM_SYS_CFG_SIZE; ++at)
      ASSERT_EQ(into[at], image[at]) << "offset " << at << " restored over 0x" << std::hex << int(other);
  }
}

TEST(ItemFormat, EveryByteOfEveryItemRoundTrips) {
  // Every byte value at every offset: images filled with one value, and
  // images whose bytes count up from each start value.
  for (int b = 0; b < 256; ++b) {
    ExpectRoundTrip(Image(OM_SYS_CFG_SIZE, static_cast<unsigned char>(b)), "filled with " + std::to_string(b));
    Image counting(OM_SYS_CFG_SIZE);
    for (int at = 0; at < OM_SYS_CFG_SIZE; ++at) counting[at] = static_cast<unsigned char>(b + at);
    ExpectRoundTrip(counting, "counting from " + std::to_string(b));
  }
  // Texts that end in a terminator with bytes behind it, and texts of
  // zeros ending in one other byte.
  for (const unsigned char tail : {0x01, 0x7F, 0x80, 0xFF}) {
    Image image(OM_SYS_CFG_SIZE, 0);
    for (int id = 0; id < OM_CFG_ITEM_COUNT; ++id) {
      const OmCfgInfo &e = cfg_info_table[id];
      image[e.offset + e.length - 1] = tail;
      if (e.length > 2) image[e.offset] = 'a';
    }
    ExpectRoundTrip(image, "terminated texts with a tail " + std::to_string(tail));
  }
  std::mt19937 random(28);
  for (int n = 0; n < 16; ++n) {
    Image image(OM_SYS_CFG_SIZE);
    for (auto &byte : image) byte = static_cast<unsigned char>(random());
    ExpectRoundTrip(image, "random image " + std::to_string(n));
  }
}

// What set refuses, one row per kind of item; the message is what omcfg
// prints after the item's name.
TEST(ItemFormat, ValuesThatCannotBeStoredAsTypedAreRefused) {
  const struct {
    int id;
    const char *text, *error;
  } rows[] = {
      {CFG_IP_TYPE, "-1", "not an 8-bit number (0 to 255): -1"},
      {CFG_IP_TYPE, "-255", "not an 8-bit number (0 to 255): -255"},
      {CFG_IP_TYPE, "256", "not an 8-bit number (0 to 255): 256"},
      {CFG_IP_TYPE, "+1", "not an 8-bit number (0 to 255): +1"},
      {CFG_IP_TYPE, " 1", "not an 8-bit number (0 to 255):  1"},
      {CFG_IP_TYPE, "", "not an 8-bit number (0 to 255): "},
      {CFG_IP_TYPE, "0x100", "not an 8-bit number (0 to 255): 0x100"},
      {CFG_BANDWIDTH, "65536", "not a 16-bit number (0 to 65535): 65536"},
      {CFG_SYSLOG_ERROR_CODE, "-1", "not a 16-bit number (0 to 65535): -1"},
      {CFG_IDLE_TIME, "4294967296", "not a 32-bit number (0 to 4294967295): 4294967296"},
      {CFG_IDLE_TIME, "-1", "not a 32-bit number (0 to 4294967295): -1"},
      {CFG_IP_ADDRESS, "1.2.3", "not an IPv4 address: 1.2.3"},
      {CFG_IP_ADDRESS, "1.2.3.256", "not an IPv4 address: 1.2.3.256"},
      {CFG_NET_MAC, "00:11:22:33:44", "not a MAC address (xx:xx:xx:xx:xx:xx): 00:11:22:33:44"},
      {CFG_ITEM_59, "123", "expected up to 8 bytes in hex"},
      {CFG_ITEM_59, "00112233445566778899", "expected up to 8 bytes in hex"},
      {CFG_ITEM_59, "zz", "not hex: zz"},
      {CFG_UNI_LOGINCODE, "12345", "text longer than 4 bytes"},
      {CFG_UNI_LOGINCODE, "\\xff\\xff\\xff\\xff\\xff", "text longer than 4 bytes"},
      {CFG_DEVICE_NAME, "a\tb", "write a byte outside printable ASCII as \\xHH: a\\x09b"},
      {CFG_DEVICE_NAME, "caf\xc3\xa9", "write a byte outside printable ASCII as \\xHH: caf\\xc3\\xa9"},
      {CFG_DEVICE_NAME, "a\\b", "bad escape in text (\\\\ or \\xHH): a\\b"},
      {CFG_DEVICE_NAME, "a\\x4", "bad escape in text (\\\\ or \\xHH): a\\x4"},
      {CFG_DEVICE_NAME, "a\\x4g", "bad escape in text (\\\\ or \\xHH): a\\x4g"},
  };
  for (const auto &row : rows) {
    std::string error;
    EXPECT_FALSE(omcfg::Parse(row.id, row.text, error)) << row.text;
    EXPECT_EQ(error, row.error) << omcfg::ItemName(row.id) << " " << row.text;
  }
  const struct {
    const char *name, *hex, *error;
  } gaps[] = {
      {"@8192", "00", "not an offset of the image (@0 to @8191): @8192"},
      {"@x", "00", "not an offset of the image (@0 to @8191): @x"},
      {"@", "00", "not an offset of the image (@0 to @8191): @"},
      {"@8191", "0000", "@8191: expected hex bytes that end within the image's 8192"},
      {"@2", "", "@2: expected hex bytes that end within the image's 8192"},
      {"@2", "0g", "@2: not hex: 0g"},
  };
  for (const auto &row : gaps) {
    std::string error;
    EXPECT_FALSE(omcfg::ParseGap(row.name, row.hex, error)) << row.name;
    EXPECT_EQ(error, row.error) << row.name << "=" << row.hex;
  }
}

// Numbers come back as they were typed: decimal as is, hex in decimal.
TEST(ItemFormat, NumbersAreStoredAsTyped) {
  const struct {
    int id;
    const char *typed, *shown;
  } rows[] = {
      {CFG_IP_TYPE, "0", "0"},          {CFG_IP_TYPE, "255", "255"},
      {CFG_IP_TYPE, "0xff", "255"},     {CFG_BANDWIDTH, "65535", "65535"},
      {CFG_IDLE_TIME, "4294967295", "4294967295"}, {CFG_ITEM_70, "0x12345678", "305419896"},
  };
  for (const auto &row : rows) {
    std::string error;
    const auto v = omcfg::Parse(row.id, row.typed, error);
    ASSERT_TRUE(v) << row.typed << ": " << error;
    EXPECT_EQ(omcfg::Format(row.id, *v), row.shown);
  }
}

}  // namespace
