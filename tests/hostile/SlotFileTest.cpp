// Slot files the device never wrote: empty, cut short, 80 bytes without a
// single separator, links to files elsewhere, directories and FIFOs. None
// may crash, hang or be written through, and logins still work around them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

#include "OmCgi.h"
#include "OmCgiHost.h"
#include "hostile/HostileSupport.h"
#include "support/Sandbox.h"

namespace {

using hostile::Bounded;
using hostile::kHang;
using omtest::Exists;
using omtest::ReadFile;
using omtest::WriteFile;

constexpr long long kNow = 1700000000;

class HostileSlot : public omtest::SandboxTest {
 protected:
  void SetUp() override {
    WriteFile(P("/etc/content/om.conf"),
              "ADMIN_SE_ACTIVE_TIME=300\nTRAINER_SE_ACTIVE_TIME=300\nRDTOOL_SE_ACTIVE_TIME=300\n");
    WriteFile(P("/outside"), "precious\n");
    setenv("REMOTE_ADDR", "10.0.0.9", 1);
    OmHostSetClock(1, kNow);
  }
  void TearDown() override { OmHostSetClock(0, 0); }
  std::string Slot1() const { return P("/var/log/session01"); }
};

struct Planted {
  const char *name;
  std::function<void(const std::string &slot, const std::string &outside)> make;
  bool regular;  // a regular file, which the clean-up removes once it is old
};

TEST_F(HostileSlot, LoginCheckLogoutAndCleanUpAroundStrangeSlotFiles) {
  const Planted cases[] = {
      {"empty", [](const std::string &s, const std::string &) { WriteFile(s, ""); }, true},
      {"truncated", [](const std::string &s, const std::string &) { WriteFile(s, std::string("admin\0\nbob\0\n10.0", 17)); }, true},
      {"80 bytes, no separators", [](const std::string &s, const std::string &) { WriteFile(s, std::string(80, 'A')); }, true},
      {"4096 bytes of line feeds", [](const std::string &s, const std::string &) { WriteFile(s, std::string(4096, '\n')); }, true},
      {"separators only", [](const std::string &s, const std::string &) {
         std::string r;
         for (int i = 0; i < 40; ++i) r += std::string("\0\n", 2);
         WriteFile(s, r);
       }, true},
      {"symbolic link", [](const std::string &s, const std::string &o) { ASSERT_EQ(symlink(o.c_str(), s.c_str()), 0); }, false},
      {"dangling link", [](const std::string &s, const std::string &o) { ASSERT_EQ(symlink((o + ".none").c_str(), s.c_str()), 0); }, false},
      {"directory", [](const std::string &s, const std::string &) { ASSERT_EQ(mkdir(s.c_str(), 0700), 0); }, false},
      {"fifo", [](const std::string &s, const std::string &) { ASSERT_EQ(mkfifo(s.c_str(), 0600), 0); }, false},
  };
  for (const Planted &c : cases) {
    SCOPED_TRACE(c.name);
    unlink(Slot1().c_str());
    rmdir(Slot1().c_str());
    for (int n = 2; n <= 16; ++n) unlink(P("/var/log/session" + std::string(n < 10 ? "0" : "") + std::to_string(n)).c_str());
    c.make(Slot1(), P("/outside"));
    if (c.regular) ASSERT_TRUE(omtest::SetChanged(Slot1(), kNow));

    const auto r = Bounded(10, [&] {
      char sid[17] = {};
      const int slot = set_session("admin", "bob", sid);
      if (slot != 2) return 10;
      if (start_session(sid) != OM_SESSION_ADMIN) return 11;
      // An id that matches nothing, and the empty id.
      if (start_session("AAAAAAAAAAAAAAAA") != -1 || start_session("") != -1) return 12;
      if (kill_session(sid) != 2) return 13;
      if (kill_session("") != 0) return 14;
      clean_session_file();
      return 0;
    });
    ASSERT_NE(r.status, kHang);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(ReadFile(P("/outside")), "precious\n") << "written through the slot path";
    EXPECT_FALSE(Exists(P("/var/log/session02")));
    // None of them is a whole record: planted regular files go once their
    // file is older than the admin limit (300 s), not before; the rest are
    // not slot files and are left alone.
    EXPECT_TRUE(Exists(Slot1()));
    if (c.regular) {
      for (const long long changed : {kNow - 300, kNow - 301}) {
        ASSERT_TRUE(omtest::SetChanged(Slot1(), changed));
        EXPECT_EQ(Bounded(10, [] { return clean_session_file(); }).status, 0);
        EXPECT_EQ(Exists(Slot1()), changed == kNow - 300) << changed - kNow;
      }
    }
  }
}

TEST_F(HostileSlot, AllSlotsDirectoriesGiveTooManyUsers) {
  for (int n = 1; n <= 16; ++n)
    ASSERT_EQ(mkdir(P("/var/log/session" + std::string(n < 10 ? "0" : "") + std::to_string(n)).c_str(), 0700), 0);
  const auto r = Bounded(10, [&] {
    char sid[17] = {};
    return set_session("admin", "bob", sid) == -1 ? 0 : 1;
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "Too many user<br>");
}

}  // namespace
