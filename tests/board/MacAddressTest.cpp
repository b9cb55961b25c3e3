#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sched.h>
#include <string>

#include "OmCgi.h"
#include "OmCgiHost.h"
#include "support/CallFaults.h"
#include "support/Capture.h"
#include "support/Sandbox.h"

namespace {

using omtest::Capture;
using omtest::WriteFile;

class WifiAddress : public omtest::SandboxTest {};

TEST_F(WifiAddress, SixGroupsFromTheFirstLine) {
  struct Case {
    const char *text;
    unsigned char mac[6];
  } cases[] = {
      {"00:11:22:AA:bb:cc\nff:ff:ff:ff:ff:ff\n", {0x00, 0x11, 0x22, 0xAA, 0xBB, 0xCC}},
      {":1::2:3:4:5:6", {1, 2, 3, 4, 5, 6}},
      {"100:2:3:4:5:6", {0x00, 2, 3, 4, 5, 6}},  // low 8 bits of each group
      {"01:02:03:04:05:0607", {1, 2, 3, 4, 5, 6}},  // only the first 17 characters count
      {"1:2:3:4:5:6:7:8:9", {1, 2, 3, 4, 5, 6}},    // groups after the sixth are not read
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    WriteFile(P("/tmp/wifiaddress"), c.text);
    unsigned char mac[6] = {9, 9, 9, 9, 9, 9};
    EXPECT_EQ(WiMacFromFile(mac), 0);
    EXPECT_EQ(std::memcmp(mac, c.mac, 6), 0);
  }
}

TEST_F(WifiAddress, FewerThanSixGroupsFailAndLeaveTheArray) {
  for (const char *text : {"00:11:22:33:44\n", "", "\n", ":::::", "00:11:22:33:44:55:66:77"}) {
    SCOPED_TRACE(text);
    WriteFile(P("/tmp/wifiaddress"), text);
    unsigned char mac[6] = {9, 9, 9, 9, 9, 9};
    const int want = std::strlen(text) > 17 ? 0 : 1;  // only the first 17 characters count
    EXPECT_EQ(WiMacFromFile(mac), want);
    if (want == 1) EXPECT_EQ(std::memcmp(mac, "\x09\x09\x09\x09\x09\x09", 6), 0);
  }
  unsigned char mac[6] = {9, 9, 9, 9, 9, 9};
  WriteFile(P("/tmp/wifiaddress"), "00:11:22:33:44:55\n");
  {
    omtest::FailCall fail(OMHOST_CALL_READ, 1, EIO);
    EXPECT_EQ(WiMacFromFile(mac), 1) << "a read error leaves no line";
  }
  EXPECT_EQ(mac[0], 9);
  std::remove(P("/tmp/wifiaddress").c_str());
  auto out = Capture([&] { EXPECT_EQ(WiMacFromFile(mac), 1); });
  EXPECT_EQ(out.err, "fopen fp error: No such file or directory\n");
  EXPECT_EQ(mac[0], 9);
}

// The driver is asked through a real socket, so the interfaces are made in
// a network namespace of a child process of its own.
constexpr int kNoNamespace = 77;

TEST(WirelessMac, AskedFromTheFirstWirelessInterfaceThatAnswers) {
  const auto r = omtest::RunInChild([] {
    if (unshare(CLONE_NEWNET) != 0) return kNoNamespace;
    char none[18];
    GetWirelessMacAddr(none);
    std::printf("%s\n", none);
    // A dummy interface where the kernel has them, else a veth pair or a tap.
    const char *make =
        "mk() { ip link add $1 type dummy || ip link add $1 type veth peer name $1p ||"
        " ip tuntap add $1 mode tap; } 2>/dev/null;"
        " mk rausb0 && ip link set rausb0 address 02:00:00:00:00:01 &&"
        " mk ra0 && ip link set ra0 address 00:0c:43:12:ab:cd";
    if (std::system(make) != 0)
      return kNoNamespace;
    char found[18];
    std::printf("%s\n", GetWirelessMacAddr(found));
    return 0;
  });
  if (r.status == kNoNamespace)
    GTEST_SKIP() << "no private network namespace with dummy interfaces here (needs root)";
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "----------------\n00:0C:43:12:AB:CD\n");
}

}  // namespace
