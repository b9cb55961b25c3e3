// GetWirelessMacAddr through the host's call table: the interfaces' hardware
// addresses as the driver request finds them, without root or a network
// namespace, and the socket or the request failing.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "OmCgi.h"
#include "OmCgiHost.h"
#include "support/CallFaults.h"

namespace {

struct Interface {
  const char *name;
  unsigned char mac[6];
};

// One lookup: the interfaces to register, an optional failing call with its errno, and the text
// expected in the buffer.
struct Row {
  const char *row;
  std::vector<Interface> interfaces;
  int call;  // failed once from the first call, -1 for none
  int err;
  const char *want;
};

constexpr Interface kAth0{"ath0", {0x00, 0x03, 0x7f, 0x0a, 0x0b, 0xfe}};
constexpr Interface kRa0{"ra0", {0x00, 0x0c, 0x43, 0x12, 0xab, 0xcd}};
constexpr Interface kRausb0{"rausb0", {0x02, 0x00, 0x00, 0x00, 0x00, 0x01}};
constexpr Interface kLetters{"ath0", {0xab, 0xcd, 0xef, 0xa0, 0x0b, 0xfc}};
constexpr Interface kEth0{"eth0", {0x52, 0x54, 0x00, 0x12, 0x34, 0x56}};

class MacLookup : public ::testing::Test {
 protected:
  // The faults and addresses live in the host layer, not in the fixture. A failed ASSERT leaves
  // the test before the cleanup at the end of its loop, so they are cleared here as well, or they
  // would reach the next test.
  void TearDown() override {
    OmHostClearCallFaults();
    OmHostSetInterfaceAddress(nullptr, nullptr);
  }
};

TEST_F(MacLookup, FirstWirelessInterfaceThatAnswers) {
  const Row rows[] = {
      {"all three", {kRausb0, kRa0, kAth0}, -1, 0, "00:03:7F:0A:0B:FE"},
      {"letters from the first character on", {kLetters}, -1, 0, "AB:CD:EF:A0:0B:FC"},
      {"ra0 before rausb0", {kRausb0, kRa0}, -1, 0, "00:0C:43:12:AB:CD"},
      {"rausb0 alone", {kRausb0, kEth0}, -1, 0, "02:00:00:00:00:01"},
      {"no wireless interface", {kEth0}, -1, 0, "----------------"},
      {"no interface at all", {}, -1, 0, "----------------"},
      {"no socket", {kAth0}, OMHOST_CALL_SOCKET, EMFILE, "----------------"},
      {"the first request fails", {kAth0, kRa0}, OMHOST_CALL_IOCTL, EIO, "00:0C:43:12:AB:CD"},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.row);
    // A name given and forgotten again: the request is answered, by none.
    ASSERT_EQ(OmHostSetInterfaceAddress("wlan9", kEth0.mac), 0);
    ASSERT_EQ(OmHostSetInterfaceAddress("wlan9", nullptr), 0);
    for (const Interface &i : r.interfaces) ASSERT_EQ(OmHostSetInterfaceAddress(i.name, i.mac), 0);
    if (r.call >= 0) ASSERT_EQ(OmHostFailCall(r.call, 1, 1, r.err), 0);
    // 18 bytes are the caller's; the byte behind them is not.
    char buffer[19];
    std::memset(buffer, 'x', 18);
    buffer[18] = '#';
    EXPECT_EQ(GetWirelessMacAddr(buffer), buffer);
    EXPECT_STREQ(buffer, r.want);
    EXPECT_EQ(buffer[18], '#');
    OmHostClearCallFaults();
    OmHostSetInterfaceAddress(nullptr, nullptr);
  }
  EXPECT_EQ(GetWirelessMacAddr(nullptr), nullptr);
}

// The second name has 17 characters, while a Linux interface name holds at most 15. The table has
// four places, so a fifth name fails with ENOSPC until a null address gives one of them back.
TEST_F(MacLookup, InterfaceNamesThatCannotBeGiven) {
  const unsigned char mac[6] = {1, 2, 3, 4, 5, 6};
  errno = 0;
  EXPECT_EQ(OmHostSetInterfaceAddress("", mac), -1);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(OmHostSetInterfaceAddress("a-name-of-sixteen", mac), -1);
  EXPECT_EQ(errno, EINVAL);
  for (const char *name : {"w0", "w1", "w2", "w3"}) EXPECT_EQ(OmHostSetInterfaceAddress(name, mac), 0);
  EXPECT_EQ(OmHostSetInterfaceAddress("w4", mac), -1);
  EXPECT_EQ(errno, ENOSPC);
  EXPECT_EQ(OmHostSetInterfaceAddress("w0", nullptr), 0);
  EXPECT_EQ(OmHostSetInterfaceAddress("w4", mac), 0) << "a forgotten name's place is free again";
}

}  // namespace
