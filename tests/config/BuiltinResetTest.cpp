#include <cstring>
#include <type_traits>

#include "config/ResetFixture.h"

namespace {

using omtest::Capture;
using omtest::Hex;
using namespace std::string_literals;

// The exported defaults are ABI: their types are part of the interface.
static_assert(std::is_same_v<decltype(DEFAULT_KESTA_VIA_KESTA_ONOFF), const uint8_t>);
static_assert(std::is_same_v<decltype(DEFAULT_SCR_SAV_INTERVAL), const uint16_t>);
static_assert(std::is_same_v<decltype(DEFAULT_CRESTRON_CTRLSYS_PORT), const uint16_t>);
static_assert(std::is_same_v<decltype(DEFAULT_PAXOR_bAUTOSHUTTER), const uint32_t>);
static_assert(std::is_same_v<decltype(DEFAULT_IP_ADDRESS), const uint8_t[4]>);
static_assert(std::is_same_v<decltype(DEFAULT_WEB_ADMIN_ID), const char[16]>);
// The pointer itself is not const, so a program can make it point to other text;
// RepointedTextDefaultIsCopiedAsTextAndCut relies on that. The arrays above are fixed.
static_assert(std::is_same_v<decltype(DEFAULT_ESSID), const char *>);
static_assert(std::is_same_v<decltype(URL_OSDTOOL_CGI), const char *>);

// Runs the reset with its output captured and hands back its result.
class BuiltinReset : public omtest::ResetTest {
 protected:
  int Reset(int mask) {
    int rc = 0;
    Capture([&] { rc = OmSysCfgSetDefault(mask); });
    return rc;
  }
};

// The item groups of the built-in reset; item 5 lies over items 3 and 4.
const std::set<int> kAlways = {0, 11, 56};
const std::set<int> kModel = {55};
// Because of that overlap, a group that changes items 3 and 4 must list 5 as well.
const std::set<int> kWeb = omtest::Ids({{2, 5}, {12, 12}, {79, 122}, {128, 149}});
const std::set<int> kNet = omtest::Ids({{8, 8}, {20, 54}, {123, 127}});
const std::set<int> kDisplay = omtest::Ids({{6, 6}, {9, 10}, {13, 17}, {57, 57}});
const std::set<int> kPort = {59};
const std::set<int> kMedia = omtest::Ids({{61, 69}});

std::set<int> Union(std::initializer_list<const std::set<int> *> sets) {
  std::set<int> all;
  for (const auto *s : sets) all.insert(s->begin(), s->end());
  return all;
}

// 0x40 resets every group except the model, and 0x80 adds the model. The media items have no mask
// of their own among these cases, and 0x100 selects nothing beyond the items that always change.
TEST_F(BuiltinReset, EachMaskChangesExactlyItsGroupsInTheStoredImage) {
  const struct {
    int mask;
    std::set<int> changed;
  } cases[] = {
      {0, kAlways},
      {0x04, Union({&kAlways, &kPort})},
      {0x08, Union({&kAlways, &kDisplay})},
      {0x10, Union({&kAlways, &kNet})},
      {0x20, Union({&kAlways, &kWeb})},
      {0x40, Union({&kAlways, &kWeb, &kNet, &kDisplay, &kPort, &kMedia})},
      {0x80, Union({&kAlways, &kModel, &kWeb, &kNet, &kDisplay, &kPort, &kMedia})},
      {0x100, kAlways},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << "mask 0x" << std::hex << c.mask);
    // Seeding again for each mask keeps the changes of the previous one out of the comparison and
    // sets the erase counter back to zero.
    Seed(std::string(OM_SYS_CFG_SIZE, kSeed));
    ASSERT_EQ(Reset(c.mask), 0);
    EXPECT_EQ(Stores(), 1u);
    const std::string stored = Stored();
    EXPECT_EQ(Changed(stored), c.changed);
    // Bytes that belong to no changed item, gaps between items included, must come back from flash
    // as they were loaded.
    EXPECT_TRUE(ChangedOutside(stored, c.changed).empty());
    EXPECT_EQ(std::memcmp(gOmSysCfg, stored.data(), OM_SYS_CFG_SIZE), 0);
  }
}

TEST_F(BuiltinReset, FullResetStoresTheFactoryValues) {
  ASSERT_EQ(Reset(0x80), 0);
  const std::string s = Stored();
  const struct {
    int id;
    std::string bytes;
  } expected[] = {
      {CFG_MODEL, Filled(CFG_MODEL, "ZNT500 1001111000")},
      {CFG_CMODEL, Filled(CFG_CMODEL, "ZNT")},
      {CFG_WEB_DOWNLOAD_PASSWORD, std::string(8, '\0')},
      {CFG_WEB_TRAINER_PASSWORD, Filled(3, DEFAULT_CONTROL_PASSWORD)},
      {CFG_WEB_ADMIN_PASSWORD, Filled(4, DEFAULT_ADMIN_PASSWORD)},
      {CFG_WEB_TRAINER_ID, Filled(CFG_WEB_TRAINER_ID, "trainer")},
      {CFG_SCR_SAV_INTERVAL, "\xA0\x05\x00\x00"s},
      {CFG_SYSLOG_DES_IP, "\x01\x64\xA8\xC0"s},
      {CFG_CRESTRON_CTRLSYS_PORT, "\x42\xA3"s},
      {CFG_CRESTRON_CTRLSYS_ID, "\x05\x00"s},
      {CFG_WL_MODE, "\x09"s},
      {CFG_BANDWIDTH, "\x01\x00"s},
      {CFG_ESSID, Filled(CFG_ESSID, "ZNT")},
      {CFG_ITEM_42, Filled(CFG_ITEM_42, OMCGI_DEFAULT_ITEM_42)},
      {CFG_ITEM_54, std::string(64, '\0')},
      {CFG_ITEM_48, "\x14\x07"s},
      {CFG_ITEM_46, "\x0A\x64\xA8\xC0"s},
      {CFG_ITEM_47, "\x01\x00\x00\x7F"s},
      {CFG_APCLIENT_ENCRYPT_KEY, std::string(64, '\0')},
      {CFG_IP_ADDRESS, "\x01\x01\xA8\xC0"s},
      {CFG_SUBNET_MASK, "\x00\xFF\xFF\xFF"s},
      {CFG_DHCP_START_IP, "\x02\x01\xA8\xC0"s},
      {CFG_DHCP_END_IP, "\xFE\x01\xA8\xC0"s},
      {CFG_DEVICE_NAME, Filled(CFG_DEVICE_NAME, "ZNT_Dongle")},
      {CFG_UNI_LOGINCODE, std::string(DEFAULT_UNI_LOGINCODE, 4)},
      {CFG_ITEM_59, "\xBB\x01\x90\x1F\x11\x04\x00\x00"s},
      {CFG_INTERVAL_TIME, "\x05\x00"s},
      {CFG_LANG, "\x01"s},
      {CFG_IDLE_TIME, "\x2C\x01\x00\x00"s},
      {CFG_ITEM_0, std::string(1, '\0')},
  };
  for (const auto &e : expected) EXPECT_EQ(Hex(Item(s, e.id)), Hex(e.bytes)) << "item " << e.id;
  // The table above takes exactly four bytes of this text; the check makes sure that it is neither
  // shorter nor longer.
  EXPECT_EQ(std::string(DEFAULT_UNI_LOGINCODE).size(), 4u);
  EXPECT_EQ(std::string(OMCGI_DEFAULT_ITEM_42).size(), 7u);
}

// After a full reset every item of the factory table holds its value, as
// bytes: numbers little-endian in their width, addresses packed, texts
// zero-filled to the item's length.
TEST_F(BuiltinReset, FullResetGivesEachItemOfTheTableItsValue) {
  ASSERT_EQ(Reset(0x80), 0);
  const std::string s = Stored();
  const struct {
    int id;
    std::string bytes;
  } expected[] = {
      {CFG_WEB_TRAINER_ID, "trainer"},
      {CFG_WEB_ADMIN_ID, "admin"},
      {CFG_KESTA_VIA_KESTA_ONOFF, "\x01"s},
      {CFG_SCR_SAV_ONOFF, "\x00"s},
      {CFG_SCR_SAV_INTERVAL, "\xA0\x05\x00\x00"s},
      {CFG_SYSLOG_ONOFF, "\x00"s},
      {CFG_SYSLOG_DES_IP, "\x01\x64\xA8\xC0"s},
      {CFG_SYSLOG_ACCESS_ONOFF, "\x00"s},
      {CFG_SYSLOG_ERROR_ONOFF, "\x00"s},
      {CFG_OSD_IP_ONOFF, "\x01"s},
      {CFG_OSD_SSID_ONOFF, "\x01"s},
      {CFG_WEB_DIRECT2DOWNLOAD_ONOFF, "\x00"s},
      {CFG_OSD_USERNAME_ONOFF, "\x01"s},
      {CFG_OSD_INFORMATION_ONOFF, "\x01"s},
      {CFG_EMAIL_ONOFF, "\x00"s},
      {CFG_CASE_BULB_DEAD, "\x00"s},
      {CFG_CASE_BULB_TIMEOUT, "\x00"s},
      {CFG_CASE_OVERHEAT, "\x00"s},
      {CFG_CASE_ERR_SENSOR, "\x00"s},
      {CFG_CASE_ERR_SYSFAN, "\x00"s},
      {CFG_CASE_ERR_LAMPFAN, "\x00"s},
      {CFG_CASE_ERR_BALLASTFAN, "\x00"s},
      {CFG_CASE_ERR_OPTICALFAN, "\x00"s},
      {CFG_CASE_ERR_FANLOCK, "\x00"s},
      {CFG_CASE_ERR_LAMPFAIL, "\x00"s},
      {CFG_WEB_LANGUAGE, "\x00"s},
      {CFG_CRESTRON_CTRLSYS_IP, ""},
      {CFG_CRESTRON_CTRLSYS_ID, "\x05\x00"s},
      {CFG_CRESTRON_CTRLSYS_PORT, "\x42\xA3"s},
      {CFG_CRESTRON_USER_PASSWD_ONOFF, "\x00"s},
      {CFG_CRESTRON_ADMIN_PASSWD_ONOFF, "\x00"s},
      {CFG_CRESTRON_USER_PASSWD, ""},
      {CFG_CRESTRON_ADMIN_PASSWD, ""},
      {CFG_ENCRYPT_MODE, "\x00"s},
      {CFG_CHANNEL, "\x00"s},
      {CFG_WL_MODE, "\x09"s},
      {CFG_WL_REGION, "\x00"s},
      {CFG_BANDWIDTH, "\x01\x00"s},
      {CFG_ESSID, "ZNT"},
      {CFG_APCLIENT_ONOFF, "\x00"s},
      {CFG_APCLIENT_ENCRYPT_MODE, "\x00"s},
      {CFG_APCLIENT_ESSID, ""},
      {CFG_APCLIENT_IBSSID, ""},
      {CFG_IP_ADDRESS, "\x01\x01\xA8\xC0"s},
      {CFG_SUBNET_MASK, "\x00\xFF\xFF\xFF"s},
      {CFG_GATEWAY_IP, "\x01\x01\xA8\xC0"s},
      {CFG_DNS_IP, "\x01\x01\xA8\xC0"s},
      {CFG_GATEKEEPER, "\x01"s},
      {CFG_IP_TYPE, "\x00"s},
      {CFG_DHCP_ENABLE, "\x00"s},
      {CFG_DHCP_START_IP, "\x02\x01\xA8\xC0"s},
      {CFG_DHCP_END_IP, "\xFE\x01\xA8\xC0"s},
      {CFG_DHCP_MASK, "\x00\xFF\xFF\xFF"s},
      {CFG_DHCP_GATEWAY_IP, "\x01\x01\xA8\xC0"s},
      {CFG_DHCP_DNS_IP, "\x01\x01\xA8\xC0"s},
      {CFG_EDID_SUPPORT, "\x00"s},
      {CFG_REFRESH_RATE, "\x01"s},
      {CFG_COLOR_DEPTH, "\x02"s},
      {CFG_OUTPUT, "\x02"s},
      {CFG_RESOLUTION, "\x01"s},
      {CFG_DEVICE_NAME, "ZNT_Dongle"},
      {CFG_LOGINMODE, "\x01"s},
      {CFG_ITEM_9, "\x00"s},
      {CFG_SORT_TYPE, "\x00"s},
      {CFG_AUTORUN, "\x00"s},
      {CFG_REPEAT, "\x00"s},
      {CFG_OGUIDE, "\x00"s},
      {CFG_INTERVAL_TIME, "\x05\x00"s},
      {CFG_LANG, "\x01"s},
      {CFG_PtG_VIEW_MODE, "\x00"s},
      {CFG_PtG_PHOTO_SCALE, "\x00"s},
      {CFG_PtG_VIDEO_SCALE, "\x00"s},
  };
  for (const auto &e : expected) EXPECT_EQ(Hex(Item(s, e.id)), Hex(Filled(e.id, e.bytes))) << "item " << e.id;
}

// The constants exported for the device's programs, which the reset does
// not use.
TEST(ExportedConstants, HoldTheirValues) {
  const struct {
    const char *name;
    unsigned long value, want;
  } numbers[] = {
      {"DEFAULT_KEY_INDEX", DEFAULT_KEY_INDEX, 1},
      {"ESSID_USER_SPACE", ESSID_USER_SPACE, 64},
      {"DEFAULT_PAXOR_bAUTOSHUTTER", DEFAULT_PAXOR_bAUTOSHUTTER, 1},
      {"DEFAULT_PAXOR_bROTATEHORIZONTAL", DEFAULT_PAXOR_bROTATEHORIZONTAL, 1},
      {"DEFAULT_PAXOR_bPHOTOCOMP", DEFAULT_PAXOR_bPHOTOCOMP, 1},
      {"DEFAULT_PAXOR_bAUTOMONITOR", DEFAULT_PAXOR_bAUTOMONITOR, 1},
      {"DEFAULT_PAXOR_bAUDODETECTHORZ", DEFAULT_PAXOR_bAUDODETECTHORZ, 0},
      {"DEFAULT_PAXOR_FILLER", DEFAULT_PAXOR_FILLER, 0},
      {"DEFAULT_PAXOR_eMWHITENINGMODE", DEFAULT_PAXOR_eMWHITENINGMODE, 1},
      {"TOP_HEIGHT", TOP_HEIGHT, 70},
      {"FOOT_HEIGHT", FOOT_HEIGHT, 65},
  };
  for (const auto &n : numbers) EXPECT_EQ(n.value, n.want) << n.name;
  const struct {
    const char *name, *value, *want;
  } texts[] = {
      {"PRODUCE_NAME", PRODUCE_NAME, "ZNT"},
      {"CLIENT_APP_WINDOWS", CLIENT_APP_WINDOWS, "ZNT.exe"},
      {"WEB_TITLE", WEB_TITLE, "DEBUG"},
      {"BTN_FILE_NAME", BTN_FILE_NAME, "button.gif"},
      {"CUSTOM_JKL", CUSTOM_JKL, "LLA"},
      {"BORDER_COLOR", BORDER_COLOR, "#CCCCCC"},
      {"BAR_BG", BAR_BG, "#808080"},
      {"MENU_BG", MENU_BG, "#A0A0A0"},
      {"FORM_BG", FORM_BG, "#C0C0C0"},
      {"FORM_BG2", FORM_BG2, "#FFFFFF"},
      {"CCTITLE_BG", CCTITLE_BG, "#C0C0C0"},
      {"CCLIST_BG", CCLIST_BG, "#FFFFFF"},
      {"FOOTBAR_BG", FOOTBAR_BG, "#808080"},
      {"GRADIENT_START", GRADIENT_START, "#808080"},
      {"GRADIENT_END", GRADIENT_END, "#E0E0E0"},
  };
  for (const auto &t : texts) EXPECT_STREQ(t.value, t.want) << t.name;
}

// A program may repoint a text default: it is copied as text and cut.
TEST_F(BuiltinReset, RepointedTextDefaultIsCopiedAsTextAndCut) {
  const char *saved = DEFAULT_ESSID;
  // The percent signs would show if the text were used as a format. The item takes the first 32
  // characters and has no room left for a terminator.
  DEFAULT_ESSID = "100%d%s%n and then more than thirty-two characters";
  const int rc = Reset(0x10);
  // Restored before the ASSERT, which leaves the test on failure and would otherwise keep the
  // changed default for later tests.
  DEFAULT_ESSID = saved;
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(Item(Stored(), CFG_ESSID), std::string("100%d%s%n and then more than thirty-two characters", 32));
}

// With the erase failing, flash still holds the seed while gOmSysCfg already has the new values,
// so memory and flash differ after a negative result.
TEST_F(BuiltinReset, FailedStoreIsReportedAndTheImageInMemoryHoldsTheReset) {
  OmHostMtdSetFaults(OM_MTD_INDEX_CONFIG, OMHOST_FAULT_ERASE);
  EXPECT_LT(Reset(0x40), 0);
  EXPECT_EQ(Stored(), seed_);
  EXPECT_EQ(Hex(std::string(reinterpret_cast<char *>(gOmSysCfg) + 576, 4)), "01 01 A8 C0 ");
}

}  // namespace

namespace {

// An image that was not loaded is never stored: that would overwrite every
// item the call does not write.
TEST_F(BuiltinReset, FailedLoadStoresNothing) {
  // Gives the two calls that use the support file something to read, so that the failed load is
  // what stops them.
  Support("DEFAULT_MODEL=ZNT500\nPNS_SUPPORT=1\n");
  const struct {
    const char *name;
    int (*run)();
  } calls[] = {
      {"OmSysCfgSetDefault", [] { return OmSysCfgSetDefault(0x80); }},
      {"OmSetFlashDefaultBySupportConfig", [] { return OmSetFlashDefaultBySupportConfig(0x80); }},
      {"OmlicenceWifiDoc", [] { return OmlicenceWifiDoc(); }},
  };
  for (const auto &c : calls) {
    SCOPED_TRACE(c.name);
    Seed(std::string(OM_SYS_CFG_SIZE, kSeed));
    // Only the read fails, so a store that followed would go through.
    OmHostMtdSetFaults(OM_MTD_INDEX_CONFIG, OMHOST_FAULT_READ);
    int rc = 0;
    Capture([&] { rc = c.run(); });
    OmHostMtdSetFaults(OM_MTD_INDEX_CONFIG, 0);
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(Stores(), 0u);
    EXPECT_EQ(Stored(), seed_);
    // A failed load must not leave a cache file either, as a later load could take it for the
    // configuration.
    EXPECT_FALSE(omtest::Exists(P("/tmp/scfgdndf")));
  }
}

}  // namespace
