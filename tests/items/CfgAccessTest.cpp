/*
 * Checks the table that places every configuration item in the gOmSysCfg image, and the calls that
 * look up, store and fetch items by id. Each test starts from an image filled with 0x5A, so
 * Changed can list exactly which offsets a store touched. Values travel in OmCfgValue records,
 * built by Value for raw bytes and by Text for strings. What a store copies and what a fetch
 * returns depends on the item's length and type in the table, so the tests cover numbers, texts,
 * raw items and one item that overlaps two others.
 */
#include <array>
#include <cstring>
#include <gtest/gtest.h>

#include "OmCgi.h"

namespace {

// One row per item, filled from the included list and compared field by field with the library's
// own table.
struct Expected {
  int id, offset, length, type;
};
constexpr Expected kItems[] = {
#include "items/ExpectedItems.inc"
};

class CfgAccess : public ::testing::Test {
 protected:
  // Tests also call this in their middle to get a clean image. A stored byte equal to 0x5A would
  // go unnoticed by Changed, so test values avoid it.
  void SetUp() override { std::memset(gOmSysCfg, 0x5A, sizeof gOmSysCfg); }

  // fill sets the record's bytes behind the given ones. A non-zero fill shows whether a store
  // copies more than the item's length.
  static OmCfgValue Value(std::initializer_list<unsigned char> bytes, unsigned char fill = 0) {
    OmCfgValue v;
    v.type = 0;
    std::memset(v.value, fill, sizeof v.value);
    std::copy(bytes.begin(), bytes.end(), v.value);
    return v;
  }
  static OmCfgValue Text(const char *s) {
    OmCfgValue v{};
    // s has to be shorter than the value array, or no terminating zero is left.
    std::strncpy(reinterpret_cast<char *>(v.value), s, sizeof v.value);
    return v;
  }
  // Offsets of the image that differ from the 0x5A fill.
  static std::vector<int> Changed() {
    std::vector<int> out;
    for (int i = 0; i < OM_SYS_CFG_SIZE; ++i)
      if (gOmSysCfg[i] != 0x5A) out.push_back(i);
    return out;
  }
};

TEST_F(CfgAccess, TableMatchesTheStoredLayout) {
  ASSERT_EQ(std::size(kItems), static_cast<size_t>(OM_CFG_ITEM_COUNT));
  int covered = 0;
  for (const Expected &e : kItems) {
    SCOPED_TRACE(e.id);
    EXPECT_EQ(cfg_info_table[e.id].offset, e.offset);
    EXPECT_EQ(cfg_info_table[e.id].length, e.length);
    EXPECT_EQ(cfg_info_table[e.id].type, e.type);
    EXPECT_EQ(cfg_info_table[e.id].id, e.id);
    for (int f = 0; f < 4; ++f)
      EXPECT_EQ(find_cfg_info(e.id, f), (&cfg_info_table[e.id].offset)[f]);
    // This item shares its bytes with the trainer and admin passwords, so adding its length would
    // count them twice.
    if (e.id != CFG_WEB_SUPERIOR_PASSWORD) covered += e.length;
  }
  EXPECT_EQ(covered, 3477);
  EXPECT_EQ(CFG_IP_ADDRESS, 20);
  EXPECT_EQ(CFG_MODEL, 55);
  EXPECT_EQ(CFG_ITEM_200, 200);
}

TEST_F(CfgAccess, FindCfgInfoRefusesBadIdsAndFields) {
  // Fields 0 to 3 are offset, length, type and id: item 55 lies at offset 128, is 32 bytes long
  // and has type 7.
  EXPECT_EQ(find_cfg_info(55, 0), 128);
  EXPECT_EQ(find_cfg_info(55, 1), 32);
  EXPECT_EQ(find_cfg_info(55, 2), 7);
  EXPECT_EQ(find_cfg_info(55, 3), 55);
  // Field 4 and id 201 are each one past the last valid value; the -1 cases cover the other end.
  for (auto [id, field] : {std::pair{55, 4}, {55, -1}, {201, 0}, {-1, 0}})
    EXPECT_EQ(find_cfg_info(id, field), -1) << id << "," << field;
}

TEST_F(CfgAccess, NumbersAreLittleEndianAtTheirOffsetOnly) {
  // The record is 0x2A followed by 0xFF bytes, yet just offset 412 may change, as the item is one
  // byte long.
  ASSERT_EQ(OmSysSetCfg(CFG_LOGINMODE, Value({0x2A}, 0xFF)), 0);
  EXPECT_EQ(Changed(), std::vector<int>{412});
  OmCfgValue v = OmSysGetCfg(CFG_LOGINMODE);
  EXPECT_EQ(v.type, 0);
  EXPECT_EQ(v.value[0], 0x2A);
  EXPECT_EQ(v.value[1], 0) << "bytes behind the item read as zero";

  SetUp();
  ASSERT_EQ(OmSysSetCfg(CFG_IP_ADDRESS, Value({0x01, 0x01, 0xA8, 0xC0})), 0);
  EXPECT_EQ(std::vector<unsigned char>(gOmSysCfg + 576, gOmSysCfg + 580),
            (std::vector<unsigned char>{0x01, 0x01, 0xA8, 0xC0}));

  SetUp();  // unaligned 32-bit item
  // Offset 2058 is not a multiple of 4, so the item has to be copied by bytes and not accessed as
  // an aligned 32-bit number.
  ASSERT_EQ(OmSysSetCfg(CFG_ITEM_70, Value({1, 2, 3, 4}, 0xEE)), 0);
  EXPECT_EQ(Changed(), (std::vector<int>{2058, 2059, 2060, 2061}));
  v = OmSysGetCfg(CFG_ITEM_70);
  uint32_t n;
  std::memcpy(&n, v.value, 4);
  EXPECT_EQ(n, 0x04030201u);

  SetUp();  // 16-bit item
  // The third byte, 0x99, lies beyond the 2-byte item and must not be stored.
  ASSERT_EQ(OmSysSetCfg(CFG_ITEM_48, Value({0x14, 0x07, 0x99})), 0);
  EXPECT_EQ(Changed(), (std::vector<int>{932, 933}));
}

TEST_F(CfgAccess, TextsAreCutToTheItemAndReadBackTerminated) {
  // 40 characters go into a 32-byte item. The image keeps the first 32 without a terminator, and
  // the fetch supplies one in the record.
  ASSERT_EQ(OmSysSetCfg(CFG_ESSID, Text("0123456789012345678901234567890123456789")), 0);
  EXPECT_EQ(std::memcmp(gOmSysCfg + 776, "01234567890123456789012345678901", 32), 0);
  EXPECT_EQ(gOmSysCfg[808], 0x5A) << "no byte past the item";
  OmCfgValue v = OmSysGetCfg(CFG_ESSID);
  EXPECT_EQ(v.type, 7);
  EXPECT_STREQ(reinterpret_cast<char *>(v.value), "01234567890123456789012345678901");

  // A 4-character login code fills its item and still reads back terminated.
  ASSERT_EQ(OmSysSetCfg(CFG_UNI_LOGINCODE, Text("4817")), 0);
  EXPECT_STREQ(reinterpret_cast<char *>(OmSysGetCfg(CFG_UNI_LOGINCODE).value), "4817");

  // Type 8 texts are zero-filled to 256 bytes.
  OmCfgValue long_text{};
  std::memset(long_text.value, 'x', 255);
  ASSERT_EQ(OmSysSetCfg(CFG_SNMPTRAPHOST, long_text), 0);
  v = OmSysGetCfg(CFG_SNMPTRAPHOST);
  EXPECT_EQ(v.type, 8);
  EXPECT_EQ(std::strlen(reinterpret_cast<char *>(v.value)), 255u);
}

TEST_F(CfgAccess, SuperiorPasswordSpansTrainerAndAdminPasswords) {
  // The item covers 16 bytes from offset 396. The first 8 characters fill the trainer password,
  // and the remaining "ij" starts the admin password right behind it.
  ASSERT_EQ(OmSysSetCfg(CFG_WEB_SUPERIOR_PASSWORD, Text("abcdefghij")), 0);
  EXPECT_EQ(std::memcmp(gOmSysCfg + 396, "abcdefgh", 8), 0);
  EXPECT_STREQ(reinterpret_cast<char *>(OmSysGetCfg(CFG_WEB_TRAINER_PASSWORD).value), "abcdefgh");
  EXPECT_STREQ(reinterpret_cast<char *>(OmSysGetCfg(CFG_WEB_ADMIN_PASSWORD).value), "ij");
  OmCfgValue both = OmSysGetCfg(CFG_WEB_SUPERIOR_PASSWORD);
  EXPECT_EQ(std::memcmp(both.value, "abcdefghij\0\0\0\0\0\0", 16), 0);
}

TEST_F(CfgAccess, RawItemsCopyTheirWholeLength) {
  OmCfgValue v = Text("key");
  // A raw item does not stop at the zero after "key": all 64 bytes are stored, 60 of these 0x77
  // bytes among them, and nothing beyond.
  std::memset(v.value + 4, 0x77, 100);  // bytes behind the terminator
  ASSERT_EQ(OmSysSetCfg(CFG_APCLIENT_ENCRYPT_KEY, v), 0);
  EXPECT_EQ(std::memcmp(gOmSysCfg + 4162, v.value, 64), 0);
  EXPECT_EQ(gOmSysCfg[4162 + 64], 0x5A);
}

TEST_F(CfgAccess, BadIdsChangeNothing) {
  for (int id : {201, 255, -1, INT32_MIN}) {
    EXPECT_EQ(OmSysSetCfg(id, Value({1})), -1) << id;
    // A fetch has no separate return code, so it reports a bad id as type -3 in the record.
    EXPECT_EQ(OmSysGetCfg(id).type, -3) << id;
  }
  EXPECT_TRUE(Changed().empty());
  // The record's own type is not looked at.
  OmCfgValue v = Value({9});
  // Even the value that marks a failed fetch must not keep a record from being stored.
  v.type = -3;
  EXPECT_EQ(OmSysSetCfg(CFG_GATEKEEPER, v), 0);
  EXPECT_EQ(gOmSysCfg[416], 9);
}

}  // namespace
