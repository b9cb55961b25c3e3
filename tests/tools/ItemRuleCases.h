// One value for one item, and what the item rules say of it: over a whole
// image (the restore page, with the rules between items) and of the value
// alone (what omcfg set refuses when it is typed). The rows speak of the
// network 192.168.1.0/24 with the DHCP range .100 to .200 in it.
#pragma once

#include <string>
#include <vector>

#include "ItemRules.h"

namespace omtest {

struct ItemRuleCase {
  const char *what;
  int id;
  std::vector<unsigned char> bytes;  // the item's first bytes, the rest zero
  std::string image;                 // the problems of the image, "NAME=code ...", "" for none
  ItemProblem typed;                 // the problem of the value by itself
};

inline std::vector<unsigned char> Ip(unsigned a, unsigned b, unsigned c, unsigned d) {
  return {static_cast<unsigned char>(d), static_cast<unsigned char>(c), static_cast<unsigned char>(b),
          static_cast<unsigned char>(a)};
}

inline std::vector<unsigned char> Text(const std::string &s) { return {s.begin(), s.end()}; }

inline std::vector<ItemRuleCase> ItemRuleCases() {
  const std::string net = std::to_string(ITEM_OTHER_NETWORK), host = std::to_string(ITEM_NOT_HOST);
  const std::vector<unsigned char> erased8(8, 0xFF), erased16(16, 0xFF), erased32(32, 0xFF);
  return {
      {"control byte in a text", CFG_DEVICE_NAME, Text("lobby\x01"), "CFG_DEVICE_NAME=1", ITEM_BAD_TEXT},
      {"byte over 0x7e in a text", CFG_ESSID, Text("caf\xc3\xa9"), "CFG_ESSID=1", ITEM_BAD_TEXT},
      {"printable text", CFG_ESSID, Text("Room 4 (left)"), "", ITEM_OK},
      {"erased text", CFG_DEVICE_NAME, erased32, "", ITEM_OK},
      {"text erased in part", CFG_DEVICE_NAME, std::vector<unsigned char>(5, 0xFF), "CFG_DEVICE_NAME=1",
       ITEM_BAD_TEXT},
      {"bytes after a text's terminator", CFG_DEVICE_NAME, Text(std::string("ab\0\x01\xff", 5)), "", ITEM_OK},
      {"flag of 2", CFG_DHCP_ENABLE, {2}, "CFG_DHCP_ENABLE=2", ITEM_BAD_FLAG},
      {"flag of 1", CFG_SNMP_ONOFF, {1}, "", ITEM_OK},
      {"erased flag", CFG_SNMP_ONOFF, {0xFF}, "", ITEM_OK},
      {"mask with a hole", CFG_SUBNET_MASK, Ip(255, 0, 255, 0), "CFG_SUBNET_MASK=3", ITEM_BAD_MASK},
      {"mask of 31 bits", CFG_SUBNET_MASK, Ip(255, 255, 255, 254), "CFG_SUBNET_MASK=3", ITEM_BAD_MASK},
      {"DHCP mask of 0", CFG_DHCP_MASK, Ip(0, 0, 0, 0), "CFG_DHCP_MASK=3", ITEM_BAD_MASK},
      {"address of the network", CFG_IP_ADDRESS, Ip(192, 168, 1, 0), "CFG_IP_ADDRESS=" + host, ITEM_OK},
      {"multicast address", CFG_IP_ADDRESS, Ip(224, 0, 0, 1), "CFG_IP_ADDRESS=" + host, ITEM_OK},
      {"gateway of another network, as the settings page stores it", CFG_GATEWAY_IP, Ip(10, 1, 1, 1), "",
       ITEM_OK},
      {"loopback gateway", CFG_GATEWAY_IP, Ip(127, 0, 0, 1), "CFG_GATEWAY_IP=" + host, ITEM_OK},
      {"no gateway", CFG_GATEWAY_IP, Ip(0, 0, 0, 0), "", ITEM_OK},
      {"broadcast name server", CFG_DNS_IP, Ip(255, 255, 255, 255), "CFG_DNS_IP=" + host, ITEM_OK},
      {"name server elsewhere", CFG_DNS_IP, Ip(9, 9, 9, 9), "", ITEM_OK},
      {"DHCP range over two networks", CFG_DHCP_START_IP, Ip(10, 0, 0, 5), "CFG_DHCP_END_IP=" + net, ITEM_OK},
      {"multicast DHCP start", CFG_DHCP_START_IP, Ip(239, 1, 1, 1),
       "CFG_DHCP_START_IP=" + host + " CFG_DHCP_END_IP=" + net, ITEM_OK},
      {"DHCP end before start", CFG_DHCP_END_IP, Ip(192, 168, 1, 1), "CFG_DHCP_END_IP=6", ITEM_OK},
      {"administrator name erased", CFG_WEB_ADMIN_ID, erased16, "CFG_WEB_ADMIN_ID=7", ITEM_OK},
      {"administrator name empty", CFG_WEB_ADMIN_ID, Text(""), "CFG_WEB_ADMIN_ID=7", ITEM_OK},
      {"administrator password erased", CFG_WEB_ADMIN_PASSWORD, erased8, "CFG_WEB_ADMIN_PASSWORD=7", ITEM_OK},
      {"administrator password of 0x9f", CFG_WEB_ADMIN_PASSWORD, std::vector<unsigned char>(8, 0x9F),
       "CFG_WEB_ADMIN_PASSWORD=7", ITEM_BAD_TEXT},
      {"administrator password empty", CFG_WEB_ADMIN_PASSWORD, Text(""), "", ITEM_OK},
      {"another model", CFG_MODEL, Text("other model"), "CFG_MODEL=8", ITEM_OK},
  };
}

}  // namespace omtest
