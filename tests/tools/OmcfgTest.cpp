#include <array>
#include <cstdio>
#include <gtest/gtest.h>
#include <string>

#include "OmCgiHost.h"
#include "support/Sandbox.h"

namespace {

struct ToolRun {
  int status;
  std::string out;
};

class Omcfg : public omtest::SandboxTest {
 protected:
  void SetUp() override { ASSERT_EQ(OmHostMtdCreate(4, 65536, 16384, 4, nullptr, 0), 0); }

  ToolRun Tool(const std::string &args) {
    const std::string cmd = std::string(OMCFG_PATH) + " --root " + sandbox_.root() + " " + args + " 2>&1";
    ToolRun r{};
    FILE *p = popen(cmd.c_str(), "r");
    std::array<char, 4096> buf;
    size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) r.out.append(buf.data(), n);
    const int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
  }
  unsigned Stores() {
    OmHostMtdStats s{};
    OmHostMtdGetStats(4, &s);
    return s.erases;
  }
};

TEST_F(Omcfg, SetThenGetEveryKindOfItem) {
  const struct {
    const char *item, *value;
  } cases[] = {
      {"CFG_IP_ADDRESS", "10.0.0.2"}, {"ip_address", "192.168.1.1"}, {"57", "lobby dongle"},
      {"CFG_NET_MAC", "00:1a:2b:03:04:05"}, {"CFG_BANDWIDTH", "65535"}, {"CFG_CHANNEL", "11"},
      {"CFG_ITEM_59", "bb01901f11040000"}, {"CFG_IDLE_TIME", "4294967295"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.item);
    EXPECT_EQ(Tool(std::string("set ") + c.item + " '" + c.value + "'").status, 0);
    ToolRun r = Tool(std::string("get ") + c.item);
    EXPECT_EQ(r.status, 0);
    std::string expected = c.value;
    if (expected.size() < 16 && std::string(c.item) == "CFG_ITEM_59") expected.resize(16, '0');
    EXPECT_EQ(r.out, expected + "\n");
  }
  const ToolRun dump = Tool("dump");
  EXPECT_NE(dump.out.find("CFG_DEVICE_NAME=lobby dongle\n"), std::string::npos);
  EXPECT_NE(Tool("list").out.find(" 20  CFG_IP_ADDRESS"), std::string::npos);
}

TEST_F(Omcfg, BadInputIsRefusedAndNothingIsStored) {
  ASSERT_EQ(Tool("set CFG_CHANNEL 1").status, 0);
  const unsigned stores = Stores();
  const char *bad[] = {"set CFG_IP_ADDRESS 10.0.0.256", "set CFG_IP_ADDRESS 10.0.0", "set CFG_CHANNEL 256",
                       "set CFG_CHANNEL abc", "set CFG_NET_MAC 00:11:22:33:44", "set CFG_UNI_LOGINCODE 12345",
                       "set CFG_ITEM_59 xyz", "set NO_SUCH_ITEM 1", "set 201 1", "get NO_SUCH_ITEM",
                       "set CFG_SUBNET_MASK 255.0.255.0", "set CFG_DHCP_ENABLE 2"};
  for (const char *args : bad) {
    const ToolRun r = Tool(args);
    EXPECT_NE(r.status, 0) << args;
    EXPECT_NE(r.out.find("omcfg: "), std::string::npos) << args;
  }
  EXPECT_EQ(Stores(), stores);
  EXPECT_EQ(Tool("get CFG_CHANNEL").out, "1\n");
}

TEST_F(Omcfg, RefusesToStoreWhenTheLoadFails) {
  OmHostMtdSetFaults(4, OMHOST_FAULT_READ);
  const ToolRun r = Tool("set CFG_CHANNEL 3");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("cannot load the configuration"), std::string::npos);
  OmHostMtdSetFaults(4, 0);
  EXPECT_EQ(Stores(), 0u);
}

TEST_F(Omcfg, ResetsAndRefreshReportTheLibrarysResult) {
  ToolRun r = Tool("reset 0x80");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(Tool("get CFG_MODEL").out, "ZNT500 1001111000\n");
  EXPECT_EQ(Tool("get CFG_IP_ADDRESS").out, "192.168.1.1\n");

  r = Tool("reset --support 0x80");  // no support file yet
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("omcfg: the factory reset from the support file failed (-1)\n"), std::string::npos);

  std::FILE *f = std::fopen((sandbox_.root() + "/etc/content/support.conf").c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fputs("DEFAULT_MODEL=ZNT500\nDEFAULT_IP_ADDRESS=10.0.0.2\n", f);
  std::fclose(f);
  r = Tool("reset --support 0x10");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.find("omcfg: "), std::string::npos) << r.out;
  EXPECT_EQ(Tool("get CFG_IP_ADDRESS").out, "10.0.0.2\n");

  const unsigned stores = Stores();
  r = Tool("refresh");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.find("omcfg: "), std::string::npos) << r.out;
  EXPECT_EQ(Stores(), stores + 1);  // the built-in model string differs
  EXPECT_EQ(Tool("refresh").out.find("######reset now"), std::string::npos);
  EXPECT_EQ(Stores(), stores + 1);

  for (const char *bad : {"reset", "reset 0x200", "reset abc", "reset --support", "reset --x 1"})
    EXPECT_EQ(Tool(bad).status, 2) << bad;
}

}  // namespace
