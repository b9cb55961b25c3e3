// The item rules that omcfg set and the restore page share: the factory
// image follows all of them, and each rule refuses what it is for.
#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

#include "ItemRules.h"
#include "OmCgiHost.h"
#include "support/Sandbox.h"

namespace {

class ItemRules : public omtest::SandboxTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(OmHostMtdCreate(4, 65536, 16384, 4, nullptr, 0), 0);
    ASSERT_EQ(OmSysCfgSetDefault(OM_RESET_ALL), 0);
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
    EXPECT_EQ(count, seen);
    return out;
  }

  unsigned char factory_[OM_SYS_CFG_SIZE];
};

void Put(unsigned char *image, int id, const std::vector<unsigned char> &bytes) {
  std::memset(image + cfg_info_table[id].offset, 0, static_cast<size_t>(cfg_info_table[id].length));
  if (!bytes.empty()) std::memcpy(image + cfg_info_table[id].offset, bytes.data(), bytes.size());
}

std::vector<unsigned char> Ip(unsigned a, unsigned b, unsigned c, unsigned d) {
  return {static_cast<unsigned char>(d), static_cast<unsigned char>(c), static_cast<unsigned char>(b),
          static_cast<unsigned char>(a)};
}

std::vector<unsigned char> Text(const std::string &s) { return {s.begin(), s.end()}; }

TEST_F(ItemRules, TheFactoryImageFollowsEveryRule) {
  EXPECT_EQ(Problems(factory_, factory_), "");
}

TEST_F(ItemRules, EachRuleRefusesWhatItIsFor) {
  const std::string net = std::to_string(ITEM_OTHER_NETWORK), host = std::to_string(ITEM_NOT_HOST);
  const std::vector<unsigned char> erased8(8, 0xFF), erased16(16, 0xFF), erased32(32, 0xFF);
  const struct {
    const char *what;
    int id;
    std::vector<unsigned char> bytes;
    std::string expected;  // the problems that follow, "" for none
  } cases[] = {
      {"control byte in a text", CFG_DEVICE_NAME, Text("lobby\x01"), "CFG_DEVICE_NAME=1"},
      {"byte over 0x7e in a text", CFG_ESSID, Text("caf\xc3\xa9"), "CFG_ESSID=1"},
      {"printable text", CFG_ESSID, Text("Room 4 (left)"), ""},
      {"erased text", CFG_DEVICE_NAME, erased32, ""},
      {"flag of 2", CFG_DHCP_ENABLE, {2}, "CFG_DHCP_ENABLE=2"},
      {"flag of 1", CFG_SNMP_ONOFF, {1}, ""},
      {"mask with a hole", CFG_SUBNET_MASK, Ip(255, 0, 255, 0), "CFG_SUBNET_MASK=3"},
      {"mask of 31 bits", CFG_SUBNET_MASK, Ip(255, 255, 255, 254), "CFG_SUBNET_MASK=3"},
      {"DHCP mask of 0", CFG_DHCP_MASK, Ip(0, 0, 0, 0), "CFG_DHCP_MASK=3"},
      {"address of the network", CFG_IP_ADDRESS, Ip(192, 168, 1, 0), "CFG_IP_ADDRESS=" + host},
      {"multicast address", CFG_IP_ADDRESS, Ip(224, 0, 0, 1), "CFG_IP_ADDRESS=" + host},
      {"gateway of another network, as the settings page stores it", CFG_GATEWAY_IP, Ip(10, 1, 1, 1), ""},
      {"loopback gateway", CFG_GATEWAY_IP, Ip(127, 0, 0, 1), "CFG_GATEWAY_IP=" + host},
      {"no gateway", CFG_GATEWAY_IP, Ip(0, 0, 0, 0), ""},
      {"broadcast name server", CFG_DNS_IP, Ip(255, 255, 255, 255), "CFG_DNS_IP=" + host},
      {"name server elsewhere", CFG_DNS_IP, Ip(9, 9, 9, 9), ""},
      {"DHCP range over two networks", CFG_DHCP_START_IP, Ip(10, 0, 0, 5), "CFG_DHCP_END_IP=" + net},
      {"multicast DHCP start", CFG_DHCP_START_IP, Ip(239, 1, 1, 1), "CFG_DHCP_START_IP=" + host + " CFG_DHCP_END_IP=" + net},
      {"DHCP end before start", CFG_DHCP_END_IP, Ip(192, 168, 1, 1), "CFG_DHCP_END_IP=6"},
      {"administrator name erased", CFG_WEB_ADMIN_ID, erased16, "CFG_WEB_ADMIN_ID=7"},
      {"administrator name empty", CFG_WEB_ADMIN_ID, Text(""), "CFG_WEB_ADMIN_ID=7"},
      {"administrator password erased", CFG_WEB_ADMIN_PASSWORD, erased8, "CFG_WEB_ADMIN_PASSWORD=7"},
      {"administrator password of 0x9f", CFG_WEB_ADMIN_PASSWORD, std::vector<unsigned char>(8, 0x9F),
       "CFG_WEB_ADMIN_PASSWORD=7"},
      {"administrator password empty", CFG_WEB_ADMIN_PASSWORD, Text(""), ""},
      {"another model", CFG_MODEL, Text("other model"), "CFG_MODEL=8"},
  };
  for (const auto &c : cases) {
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
    ASSERT_EQ(Problems(image, factory_), "");
    Put(image, c.id, c.bytes);
    EXPECT_EQ(Problems(image, factory_), c.expected);
  }
}

TEST_F(ItemRules, ImagesThatAreNoSettingsLeaveNoLogin) {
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
