// The item rules that omcfg set and the restore page share: the factory
// image follows all of them, and each rule refuses what it is for.
#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

#include "ItemRuleCases.h"
#include "ItemRules.h"
#include "OmCgiHost.h"
#include "support/Sandbox.h"

namespace {

// Gives each test a simulated partition 4 and a factory image made by the library itself, so the
// expected problems start from real defaults.
class ItemRules : public omtest::SandboxTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(OmHostMtdCreate(4, 65536, 16384, 4, nullptr, 0), 0);
    ASSERT_EQ(OmSysCfgSetDefault(OM_RESET_ALL), 0);
    // The library fills its global image; the copy lets tests edit and compare images without
    // touching that global.
    std::memcpy(factory_, gOmSysCfg, sizeof factory_);
  }

  // The items with a problem, as "NAME=problem" words.
  std::string Problems(const unsigned char *image, const unsigned char *stored) {
    unsigned char problems[OM_CFG_ITEM_COUNT];
    const int count = image_problems(image, stored, problems);
    std::string out;
    int seen = 0;
    for (int id = 0; id < OM_CFG_ITEM_COUNT; ++id) {
      if (problems[id] == ITEM_OK) continue;
      ++seen;
      out += std::string(out.empty() ? "" : " ") + item_name(id) + "=" + std::to_string(problems[id]);
    }
    // The returned count must agree with the marked items, so a rule that counts without marking,
    // or marks without counting, fails here.
    EXPECT_EQ(count, seen);
    return out;
  }

  unsigned char factory_[OM_SYS_CFG_SIZE];
};

// Clears the item's full length first, so a short value leaves no rest of the old one behind it.
// The copy goes by the size of `bytes`, which must therefore fit the item.
void Put(unsigned char *image, int id, const std::vector<unsigned char> &bytes) {
  std::memset(image + cfg_info_table[id].offset, 0, static_cast<size_t>(cfg_info_table[id].length));
  if (!bytes.empty()) std::memcpy(image + cfg_info_table[id].offset, bytes.data(), bytes.size());
}

using omtest::Ip;
using omtest::Text;

TEST_F(ItemRules, TheFactoryImageFollowsEveryRule) {
  EXPECT_EQ(Problems(factory_, factory_), "");
}

TEST_F(ItemRules, EachRuleRefusesWhatItIsFor) {
  for (const omtest::ItemRuleCase &c : omtest::ItemRuleCases()) {
    SCOPED_TRACE(c.what);
    unsigned char image[OM_SYS_CFG_SIZE];
    std::memcpy(image, factory_, sizeof image);
    // The cases speak of the network 192.168.1.0/24 and a range in it.
    Put(image, CFG_IP_ADDRESS, Ip(192, 168, 1, 10));
    Put(image, CFG_SUBNET_MASK, Ip(255, 255, 255, 0));
    Put(image, CFG_GATEWAY_IP, Ip(192, 168, 1, 1));
    Put(image, CFG_DHCP_MASK, Ip(255, 255, 255, 0));
    Put(image, CFG_DHCP_START_IP, Ip(192, 168, 1, 100));
    Put(image, CFG_DHCP_END_IP, Ip(192, 168, 1, 200));
    // The base has to be free of problems, or those found after the next Put could not be blamed
    // on the case's value.
    ASSERT_EQ(Problems(image, factory_), "");
    Put(image, c.id, c.bytes);
    EXPECT_EQ(Problems(image, factory_), c.image);
    EXPECT_EQ(item_value_problem(c.id, image + cfg_info_table[c.id].offset), c.typed);
  }
}

TEST_F(ItemRules, ImagesThatAreNoSettingsLeaveNoLogin) {
  // A fixed seed gives the same noise on each run, so the count below cannot vary.
  std::mt19937 random(27);
  unsigned char noise[OM_SYS_CFG_SIZE], filled[OM_SYS_CFG_SIZE];
  for (auto &b : noise) b = static_cast<unsigned char>(random());
  std::memset(filled, 0x9F, sizeof filled);
  for (const unsigned char *image : {noise, filled}) {
    unsigned char problems[OM_CFG_ITEM_COUNT];
    EXPECT_GT(image_problems(image, factory_, problems), 10);
    EXPECT_EQ(problems[CFG_WEB_ADMIN_ID], ITEM_NO_LOGIN);
    EXPECT_EQ(problems[CFG_WEB_ADMIN_PASSWORD], ITEM_NO_LOGIN);
    EXPECT_EQ(problems[CFG_MODEL], ITEM_OTHER_MODEL);
  }
}

TEST_F(ItemRules, ValuesAreShownAsOmcfgShowsThem) {
  unsigned char image[OM_SYS_CFG_SIZE];
  std::memcpy(image, factory_, sizeof image);
  Put(image, CFG_IP_ADDRESS, Ip(10, 0, 0, 2));
  Put(image, CFG_NET_MAC, {0x00, 0x1a, 0x2b, 0x03, 0x04, 0x05});
  // Four bytes: a, one backslash, b and the byte 1. The backslash is shown doubled, which keeps it
  // apart from the one that begins \x01.
  Put(image, CFG_DEVICE_NAME, Text("a\\b\x01"));
  Put(image, CFG_BANDWIDTH, {0xff, 0xff});
  Put(image, CFG_ITEM_59, {0xbb, 0x01});
  const struct {
    int id;
    const char *shown;
  } cases[] = {{CFG_IP_ADDRESS, "10.0.0.2"}, {CFG_NET_MAC, "00:1a:2b:03:04:05"}, {CFG_DEVICE_NAME, "a\\\\b\\x01"},
               {CFG_BANDWIDTH, "65535"}, {CFG_ITEM_59, "bb01000000000000"}};
  for (const auto &c : cases) {
    char out[1100];
    item_format(c.id, image + cfg_info_table[c.id].offset, out, sizeof out);
    EXPECT_STREQ(out, c.shown) << item_name(c.id);
  }
  char small[6];
  item_format(CFG_IP_ADDRESS, image + cfg_info_table[CFG_IP_ADDRESS].offset, small, sizeof small);
  EXPECT_STREQ(small, "10.0.");
}

}  // namespace
