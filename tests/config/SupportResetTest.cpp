/*
 * Checks how OmSetFlashDefaultBySupportConfig turns the keys of a support file into bytes of the
 * stored configuration. A case usually seeds the store with one repeated byte, writes a support
 * file with Support, calls Reset with a mask, and then compares items of Stored() and the captured
 * stderr with expected values. Seeding has to come before Reset, because an item that still holds
 * kSeed is the sign that nothing wrote it.
 */
#include <map>
#include <regex>

#include "config/ResetFixture.h"

namespace {

using omtest::Capture;
using omtest::Hex;
using namespace std::string_literals;

class SupportReset : public omtest::ResetTest {
 protected:
  // Capture hands back the output, so the return code leaves the lambda through rc. Each call
  // replaces err_, so check the messages before the next Reset.
  int Reset(int mask) {
    int rc = 0;
    err_ = Capture([&] { rc = OmSetFlashDefaultBySupportConfig(mask); }).err;
    return rc;
  }
  std::string StoredItem(int id) const { return Item(Stored(), id); }
  std::string err_;
};

// What bytes 7 to 21 of the model hold when no feature key is given: the character '0', not a zero
// byte.
const std::string k15Zeros(15, '0');

// Bytes 22 to 31 are masks: key DEFAULT_15_n goes to byte 22 and DEFAULT_24_n to byte 31, with the
// value shifted left by n and cut to eight bits. Bits 0 and 3 give 0x09, 3 shifted by 1 gives
// 0x06, 3 shifted by 7 is 0x180 and leaves 0x80, and 511 shifted by 4 is 0x1FF0 and leaves 0xF0.
TEST_F(SupportReset, ModelStringLayout) {
  const struct {
    const char *name;
    std::string file;
    std::string model;  // the 32 bytes of CFG_MODEL
    std::string logged;
  } cases[] = {
      {"six-character name fills bytes 0 to 6, no terminator",
       "PNS_SUPPORT=1\nVIDEO_SUPPORT=1\nDEFAULT_MODEL=ZNT500\n",
       "ZNT500 11" + std::string(13, '0') + std::string(10, '\0'), "ZNT500 110000000000000"},
      {"short name leaves zero bytes before byte 7", "DEFAULT_MODEL=AB\n",
       "AB \0\0\0\0"s + k15Zeros + std::string(10, '\0'), "AB "},
      {"long name is covered from its eighth character", "DEFAULT_MODEL=ABCDEFGHIJ\n",
       "ABCDEFG" + k15Zeros + std::string(10, '\0'), "ABCDEFG" + k15Zeros},
      {"flags are first characters, an empty value a zero byte, then the mask bytes",
       "DEFAULT_MODEL=ZNT500\nPNS_SUPPORT=1\nVIDEO_SUPPORT=yes\nZ2TV_SUPPORT=\nWIFIDOC_SUPPORT=1\n"
       "DEFAULT_15_0_SUPPORT=1\nDEFAULT_15_3_SUPPORT=1\nDEFAULT_16_1_SUPPORT=3\nDEFAULT_17_7_SUPPORT=3\n"
       "DEFAULT_24_4_SUPPORT=511\n",
       "ZNT500 1y\0"s + std::string(11, '0') + "1" + "\x09\x06\x80"s + std::string(6, '\0') + "\xF0"s,
       "ZNT500 1y"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Seed(std::string(OM_SYS_CFG_SIZE, kSeed));
    Support(c.file);
    ASSERT_EQ(Reset(0x80), 0);
    EXPECT_EQ(Hex(StoredItem(CFG_MODEL)), Hex(c.model));
    // The closing newline matters: the log shows the model only up to its first zero byte, so the
    // short name logs as "AB " although the flags follow it in the store.
    EXPECT_NE(err_.find("model.data.string=" + c.logged + "\n"), std::string::npos) << err_;
    // The feature keys that are absent are reported by the lookup.
    EXPECT_NE(err_.find("GetConfigValue (CE_SUPPORT) Search Error\n"), std::string::npos);
  }
}

// The superior password fills sixteen bytes, eight of the trainer's and eight of the
// administrator's: "abcdefghij" leaves "ij" in the second. A trainer or administrator key replaces
// its own half, even when it stands earlier in the file, as the last row shows.
TEST_F(SupportReset, SuperiorPasswordLiesOverTrainerAndAdministrator) {
  const struct {
    const char *file;
    std::string trainer, admin;
  } cases[] = {
      {"DEFAULT_WEB_SUPERIOR_PASSWORD=abcdefghij\n", "abcdefgh", "ij\0\0\0\0\0\0"s},
      {"DEFAULT_WEB_SUPERIOR_PASSWORD=abc\n", "abc\0\0\0\0\0"s, std::string(8, '\0')},
      {"DEFAULT_WEB_SUPERIOR_PASSWORD=abcdefghij\nDEFAULT_WEB_TRAINER_PASSWORD=t1\n", "t1\0\0\0\0\0\0"s,
       "ij\0\0\0\0\0\0"s},
      {"DEFAULT_WEB_ADMIN_PASSWORD=a1\nDEFAULT_WEB_SUPERIOR_PASSWORD=abcdefghij\n", "abcdefgh",
       "a1\0\0\0\0\0\0"s},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.file);
    Seed(std::string(OM_SYS_CFG_SIZE, kSeed));
    Support(c.file);
    ASSERT_EQ(Reset(0x20), 0);
    EXPECT_EQ(Hex(StoredItem(CFG_WEB_TRAINER_PASSWORD)), Hex(c.trainer));
    EXPECT_EQ(Hex(StoredItem(CFG_WEB_ADMIN_PASSWORD)), Hex(c.admin));
  }
}

// Addresses are stored lowest octet first and their octets are summed, not checked: 300 is 0x12C,
// so 0x2C stays and the 3 above it becomes 4. Numbers stop at the first non-digit and are cut to
// the item's width: 65538 is 0x10002 and leaves 2 in two bytes. Text may fill its item without a
// terminator, and percent signs must arrive unchanged.
TEST_F(SupportReset, ValuesAreConvertedByTheKindOfItem) {
  Support(
      "DEFAULT_IP_ADDRESS=10.0.0.2\n"
      "DEFAULT_SUBNET_MASK=1.2.3.300\n"
      "DEFAULT_CHANNEL=-1\n"
      "DEFAULT_FTPSERVER_PORT=21abc\n"
      "DEFAULT_ESSID=100%d%s%n\n"
      "DEFAULT_APCLIENT_ENCRYPT_KEY=key\n"
      "DEFAULT_DEVICE_NAME=0123456789abcdefghijklmnopqrstuvwxyz\n"
      "DEFAULT_UNI_LOGINCODE=1234\n"
      "DEFAULT_SCR_SAV_INTERVAL=1440\n"
      "DEFAULT_SYSLOG_ERROR_CODE=65538\n"
      "DEFAULT_BANDWIDTH=2\n");
  ASSERT_EQ(Reset(0x10 | 0x20 | 0x08), 0);
  const std::string s = Stored();
  const struct {
    int id;
    std::string bytes;
  } expected[] = {
      {CFG_IP_ADDRESS, "\x02\x00\x00\x0A"s},
      {CFG_SUBNET_MASK, "\x2C\x04\x02\x01"s},
      {CFG_CHANNEL, "\xFF"s},
      {CFG_FTPSERVER_PORT, "\x15\x00\x00\x00"s},
      {CFG_ESSID, Filled(CFG_ESSID, "100%d%s%n")},
      {CFG_APCLIENT_ENCRYPT_KEY, Filled(CFG_APCLIENT_ENCRYPT_KEY, "key")},
      {CFG_DEVICE_NAME, "0123456789abcdefghijklmnopqrstuv"},
      {CFG_UNI_LOGINCODE, "1234"},
      {CFG_SCR_SAV_INTERVAL, "\xA0\x05\x00\x00"s},
      {CFG_SYSLOG_ERROR_CODE, "\x02\x00"s},
      {CFG_BANDWIDTH, "\x02\x00"s},
      {CFG_WL_REGION, "\x00"s},                 // absent: written 0
      {CFG_IP_TYPE, std::string(1, kSeed)},     // absent: as loaded
      {CFG_EDID_SUPPORT, std::string(1, kSeed)},
      {CFG_ITEM_42, Filled(CFG_ITEM_42, OMCGI_DEFAULT_ITEM_42)},
      {CFG_ITEM_46, "\x0A\x64\xA8\xC0"s},
      {CFG_ITEM_115, std::string(32, '\0')},
  };
  for (const auto &e : expected) EXPECT_EQ(Hex(Item(s, e.id)), Hex(e.bytes)) << "item " << e.id;
}

// One key (or fixed value) of each group, and what selects it.
const char kEveryGroup[] =
    "DEFAULT_MODEL=M1\n"
    "DEFAULT_NET_MAC=00:1A:2b:03:04:05\n"
    "DEFAULT_CMODEL=CM\n"
    "DEFAULT_MANUFACT_FLAG=3\n"
    "DEFAULT_IDLE_TIME=77\n"
    "DEFAULT_WEB_ADMIN_ID=adm\n"
    "DEFAULT_SLIDES_CODE=1234\n"
    "DEFAULT_OSD_OVERLAY=4\n"
    "DEFAULT_IP_ADDRESS=10.0.0.2\n"
    "DEFAULT_FTPSERVER_URL=ftp://x\n"
    "DEFAULT_DHCP_DNS_IP=1.1.1.1\n"
    "OSD_IP_DISPLAY_CTL=2\n"
    "DEFAULT_UNDER_SCY1=9\n"
    "DEFAULT_SORT_TYPE=2\n"
    "DEFAULT_PtG_MUSIC_PLAY_MODE=3\n";
// Maps an item to the mask bits that write it, with 0 for items written under every mask. For
// example 0xC4 means that 0x04, 0x40 or 0x80 each select CFG_ITEM_59.
const std::map<int, unsigned> kGroupOf = {
    {CFG_MODEL, 0x80},  {CFG_NET_MAC, 0x100},  {CFG_CMODEL, 0},           {CFG_MANUFACT_FLAG, 0},
    {CFG_ITEM_185, 0},  {CFG_IDLE_TIME, 0},    {CFG_ITEM_0, 0},           {CFG_WEB_ADMIN_ID, 0xE0},
    {CFG_SLIDES_CODE, 0xE0}, {CFG_OSD_OVERLAY, 0xE0}, {CFG_ITEM_115, 0xE0}, {CFG_IP_ADDRESS, 0xD0},
    {CFG_FTPSERVER_URL, 0xD0}, {CFG_DHCP_DNS_IP, 0xD0}, {CFG_WL_REGION, 0xD0}, {CFG_ITEM_54, 0xD0},
    {CFG_OSD_IP_DISPLAY_CTL, 0xC8}, {CFG_UNDER_SCY1, 0xC8}, {CFG_ITEM_9, 0xC8}, {CFG_ITEM_59, 0xC4},
    {CFG_SORT_TYPE, 0xC0}, {CFG_PtG_MUSIC_PLAY_MODE, 0xC0},
};

TEST_F(SupportReset, EachMaskWritesItsGroups) {
  for (int mask : {0, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80, 0x100}) {
    SCOPED_TRACE(testing::Message() << "mask 0x" << std::hex << mask);
    Seed(std::string(OM_SYS_CFG_SIZE, kSeed));
    Support(kEveryGroup);
    ASSERT_EQ(Reset(mask), 0);
    // One reset stores once, whatever the number of groups. The count has to start again for each
    // mask.
    EXPECT_EQ(Stores(), 1u);
    const std::set<int> changed = Changed(Stored());
    for (auto [id, group] : kGroupOf) {
      // An item of group 0 needs its own test, since mask & 0 could never select it.
      const bool selected = group == 0 || (mask & group) != 0;
      EXPECT_EQ(changed.count(id) == 1, selected) << "item " << id;
    }
    // These two masks select no shared group, so the full set of changed items can be listed,
    // which also catches writes to items that kGroupOf leaves out.
    if (mask == 0 || mask == 0x100) {
      std::set<int> only = {CFG_CMODEL, CFG_MANUFACT_FLAG, CFG_ITEM_185, CFG_IDLE_TIME, CFG_ITEM_0};
      if (mask == 0x100) only.insert(CFG_NET_MAC);
      EXPECT_EQ(changed, only);
      EXPECT_TRUE(ChangedOutside(Stored(), only).empty());
    }
  }
}

// The log prints lower-case digits whatever the key used. The needle spans two lines, so the mac=
// line must directly follow the one for array[4].
TEST_F(SupportReset, MacAddressIsWrittenAndLogged) {
  Support("DEFAULT_NET_MAC=00:1A:2b:03:04:05\n");
  ASSERT_EQ(Reset(0x100), 0);
  EXPECT_EQ(Hex(StoredItem(CFG_NET_MAC)), "00 1A 2B 03 04 05 ");
  EXPECT_NE(err_.find("mac_save.data.array[4] = 04\nmac=00:1a:2b:03:04:05\n"), std::string::npos) << err_;
}

// No support file is written here, so the reset must fail before it stores. The number after
// "function." is left open, and the closing $ demands that nothing is logged after the failure.
TEST_F(SupportReset, MissingSupportFileStoresNothing) {
  for (int mask : {0, 0x80}) {
    Seed(std::string(OM_SYS_CFG_SIZE, kSeed));
    EXPECT_EQ(Reset(mask), -1);
    EXPECT_EQ(Stores(), 0u);
    EXPECT_EQ(Stored(), seed_);
    EXPECT_TRUE(std::regex_search(err_, std::regex("\\(/etc/content/support.conf\\)\nfunction\\.[0-9]+ OmCreateNode Failed!!\n$")))
        << err_;
  }
}

}  // namespace
