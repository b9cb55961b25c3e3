// Checks: role codes and time limits, the scan order, expiry with the
// supervisor release, and the clean-up.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

#include "SessionFixture.h"

namespace sessiontest {
namespace {

using omtest::ReadFile;

class CheckTest : public SessionTest {};

TEST_F(CheckTest, ValidAtTheLimitExpiredOneSecondPast) {
  struct Case {
    const char *role;
    int code, limit;
  } cases[] = {
      {"admin", 2, kAdminLimit},
      {"trainer", 1, kTrainerLimit},
      {"rdtool", 5, kRdtoolLimit},
      {"download", 3, 0},  // no setting of its own: valid within its second only
  };
  for (const Case &c : cases) {
    At(kT0);
    std::string sid;
    ASSERT_EQ(Login(c.role, "u", &sid), 1) << c.role;
    At(kT0 + c.limit);
    EXPECT_EQ(start_session(sid.c_str()), c.code) << c.role;
    // The check refreshed the stamp, so the limit counts from it again.
    At(kT0 + 2 * c.limit);
    EXPECT_EQ(start_session(sid.c_str()), c.code) << c.role;
    At(kT0 + 3 * c.limit + 1);
    EXPECT_EQ(start_session(sid.c_str()), 0) << c.role;
    EXPECT_FALSE(Taken(1)) << c.role;
  }
}

TEST_F(CheckTest, UnknownRoleIsNoLoginAndMissingSettingsMeanNoTime) {
  Plant(1, "guest", "g", kAddr, kT0, "GGGGGGGGGGGGGGGG");
  EXPECT_EQ(start_session("GGGGGGGGGGGGGGGG"), -1);
  EXPECT_TRUE(Taken(1));

  omtest::WriteFile(P("/etc/content/om.conf"), "ADMIN_SE_ACTIVE_TIME=soon\n");
  Plant(2, "admin", "a", kAddr, kT0, "AAAAAAAAAAAAAAAA");
  Plant(3, "trainer", "t", kAddr, kT0, "TTTTTTTTTTTTTTTT");
  EXPECT_EQ(start_session("AAAAAAAAAAAAAAAA"), 2);
  At(kT0 + 1);
  EXPECT_EQ(start_session("AAAAAAAAAAAAAAAA"), 0);
  omtest::Output out = omtest::Capture([] { EXPECT_EQ(start_session("TTTTTTTTTTTTTTTT"), 0); });
  EXPECT_NE(out.err.find("GetConfigValue (TRAINER_SE_ACTIVE_TIME) Search Error\n"), std::string::npos);
}

// The settings file is read once per call, yet each limit is still
// reported on its own, in the order the limits are read.
TEST_F(CheckTest, EachMissingLimitIsReportedOnItsOwn) {
  struct Case {
    const char *settings;  // nullptr: no settings file
    const char *err;
  } cases[] = {
      {nullptr,
       "No such file or directory. (/etc/content/om.conf)\n"
       "No such file or directory. (/etc/content/om.conf)\n"
       "No such file or directory. (/etc/content/om.conf)\n"},
      {"TRAINER_SE_ACTIVE_TIME=5\n",
       "GetConfigValue (ADMIN_SE_ACTIVE_TIME) Search Error\n"
       "GetConfigValue (RDTOOL_SE_ACTIVE_TIME) Search Error\n"},
      {"", "GetConfigValue (ADMIN_SE_ACTIVE_TIME) Search Error\n"
           "GetConfigValue (TRAINER_SE_ACTIVE_TIME) Search Error\n"
           "GetConfigValue (RDTOOL_SE_ACTIVE_TIME) Search Error\n"},
  };
  for (const Case &c : cases) {
    if (c.settings == nullptr) {
      ::unlink(P("/etc/content/om.conf").c_str());
    } else {
      omtest::WriteFile(P("/etc/content/om.conf"), c.settings);
    }
    omtest::Output out = omtest::Capture([] { EXPECT_EQ(start_session("NOSUCHIDNOSUCHID"), -1); });
    EXPECT_EQ(out.err, c.err) << (c.settings ? c.settings : "(none)");
    EXPECT_EQ(out.out, "");
  }
}

TEST_F(CheckTest, FirstMatchingSlotWins) {
  Plant(3, "trainer", "t", kAddr, kT0, "SAMEIDSAMEIDSAME");
  Plant(5, "admin", "a", kAddr, kT0, "SAMEIDSAMEIDSAME");
  Plant(2, "rdtool", "r", "10.9.9.9", kT0, "SAMEIDSAMEIDSAME");
  EXPECT_EQ(start_session("SAMEIDSAMEIDSAME"), 1);
  EXPECT_EQ(kill_session("SAMEIDSAMEIDSAME"), 3);
  EXPECT_EQ(kill_session("SAMEIDSAMEIDSAME"), 5);
  EXPECT_TRUE(Taken(2));
}

// One rule for the stored id in the check, the logout and the login: only
// 16 characters of randomcode match, whatever the caller passes.
TEST_F(CheckTest, OnlyAWholeStoredIdMatches) {
  struct Case {
    std::string stored;
    bool matches;
  } cases[] = {
      {"0123456789abcdef", true},
      {"ZYXWVUTSRQPONMLK", true},
      {"", false},
      {"abc", false},
      {"0123456789abcde", false},    // 15
      {"0123456789abcdefg", false},  // 17
      {"0123456789abcde-", false},
      {"0123456789abcde ", false},
      {" 123456789abcdef", false},
      {"0123456789abcde\x01", false},
      {"0123456789abcde\xff", false},
  };
  for (const Case &c : cases) {
    const std::string what = testing::PrintToString(c.stored);
    Plant(1, "admin", "bob", kAddr, kT0, c.stored);
    EXPECT_EQ(start_session(c.stored.c_str()), c.matches ? OM_SESSION_ADMIN : -1) << what;
    std::string sid;
    // A login of the same role, user and address takes the stored id back,
    // or else is a new session beside the record.
    EXPECT_EQ(Login("admin", "bob", &sid), c.matches ? 1 : 2) << what;
    if (c.matches) EXPECT_EQ(sid, c.stored);
    if (!c.matches) EXPECT_EQ(kill_session(sid.c_str()), 2) << what;
    EXPECT_EQ(kill_session(c.stored.c_str()), c.matches ? 1 : 0) << what;
    EXPECT_EQ(Taken(1), !c.matches) << what;
    EXPECT_EQ(TakenCount(), c.matches ? 0 : 1) << what;
  }
  // The id of a query string that ends in "&" is the empty one.
  Plant(1, "admin", "bob", kAddr, kT0, "");
  setenv("QUERY_STRING", "lang=en&", 1);
  char sid[17] = "previous";
  ASSERT_EQ(GetSessionID(sid), 0);
  ASSERT_STREQ(sid, "");
  EXPECT_EQ(start_session(sid), -1);
  EXPECT_EQ(kill_session(sid), 0);
  EXPECT_TRUE(Taken(1));
}

TEST_F(CheckTest, CutRecordsMatchNothing) {
  const std::string whole = Record("admin", "a", kAddr, kT0, "0123456789abcdef");
  for (std::size_t len : {std::size_t{0}, std::size_t{5}, whole.size() - 2}) {
    omtest::WriteFile(SlotFile(1), whole.substr(0, len));
    EXPECT_EQ(start_session("0123456789abcdef"), -1) << len;
    EXPECT_EQ(kill_session("0123456789abcdef"), 0) << len;
  }
  // With the id whole but the last line feed missing, the record still reads.
  omtest::WriteFile(SlotFile(1), whole.substr(0, whole.size() - 1));
  EXPECT_EQ(start_session("0123456789abcdef"), 2);
}

// Every role is judged by the admin limit: a whole record by its stamp,
// anything else (being written, cut short, damaged) by the time since its
// file last changed, never as a stamp of 0.
TEST_F(CheckTest, CleanRemovesWhatTheAdminLimitHasExpired) {
  const long long old = kT0 - kAdminLimit - 1, edge = kT0 - kAdminLimit;
  const std::string whole = Record("trainer", "t", kAddr, edge, "2222222222222222");
  std::string no_time = Record("admin", "a", kAddr, 0, "4444444444444444");
  no_time.replace(no_time.find("         0"), 10, "not a time");
  struct Case {
    const char *what;
    std::string bytes;
    long long changed;  // the file's last change
    bool stays;
  } cases[] = {
      {"download at the limit", Record("download", "d", kAddr, edge, "1111111111111111"), kT0, true},
      {"trainer past it", Record("trainer", "t", kAddr, old, "2222222222222222"), kT0, false},
      {"admin past it", Record("admin", "a", kAddr, old, "3333333333333333"), kT0, false},
      {"stamp in the future", Record("admin", "a", kAddr, kT0 + 5000, "3333333333333333"), old, true},
      {"whole, bad id: judged by stamp", Record("admin", "a", kAddr, old, "abc"), kT0, false},
      {"empty, just changed", "", kT0, true},
      {"empty, changed at the limit", "", edge, true},
      {"empty, changed before", "", old, false},
      {"cut in the id, just changed", whole.substr(0, whole.size() - 5), kT0, true},
      {"cut in the id, changed before", whole.substr(0, whole.size() - 5), old, false},
      {"cut before the stamp", whole.substr(0, 12), kT0, true},
      {"stamp not a number", no_time, kT0, true},
      {"stamp not a number, old", no_time, old, false},
  };
  int n = 0;
  for (const Case &c : cases) {
    omtest::WriteFile(SlotFile(++n), c.bytes);
    ASSERT_TRUE(omtest::SetChanged(SlotFile(n), c.changed));
  }
  EXPECT_EQ(clean_session_file(), 0);
  n = 0;
  for (const Case &c : cases) EXPECT_EQ(Taken(++n), c.stays) << c.what;
}

// Expiry of a check or of the admin rule releases a supervisor value of
// 255; nothing else touches it.
TEST_F(CheckTest, SupervisorReleasedOnlyFrom255) {
  struct Case {
    const char *what;
    int before, after;
    int (*expire)(SessionTest &);
  };
  static constexpr auto kCheck = [](SessionTest &) { return start_session("EEEEEEEEEEEEEEEE"); };
  const Case cases[] = {
      {"check", 255, -1, kCheck},
      {"check", 254, 254, kCheck},
      {"check", 0, 0, kCheck},
      {"check", -1, -1, kCheck},
      {"clean", 255, 255, [](SessionTest &) { return clean_session_file(); }},
      {"logout", 255, 255, [](SessionTest &) { return kill_session("EEEEEEEEEEEEEEEE") == 1 ? 0 : -9; }},
  };
  for (const Case &c : cases) {
    Plant(1, "admin", "a", kAddr, kT0 - kAdminLimit - 1, "EEEEEEEEEEEEEEEE");
    omset_wms_supervisor(c.before);
    ASSERT_EQ(omget_wms_supervisor(), c.before);
    EXPECT_EQ(c.expire(*this), 0) << c.what;
    EXPECT_FALSE(Taken(1)) << c.what;
    EXPECT_EQ(omget_wms_supervisor(), c.after) << c.what << " from " << c.before;
  }
}

TEST_F(CheckTest, SingleUserExpiryReleasesSupervisorForAdminOnly) {
  struct Case {
    const char *role, *setting;
    int limit, before, after;
  } cases[] = {
      {"admin", "ADMIN_ONLY_ONE_USER", kAdminLimit, 255, -1},
      {"admin", "ADMIN_ONLY_ONE_USER", kAdminLimit, 7, 7},
      {"trainer", "TRAINER_ONLY_ONE_USER", kTrainerLimit, 255, 255},
  };
  for (const Case &c : cases) {
    Settings(std::string(c.setting) + "=y\n");
    Plant(1, c.role, "holder", "10.9.9.9", kT0 - c.limit - 1, "HHHHHHHHHHHHHHHH");
    omset_wms_supervisor(c.before);
    EXPECT_EQ(Login(c.role, "other"), 1);
    EXPECT_EQ(omget_wms_supervisor(), c.after) << c.role << " from " << c.before;
    unlink(SlotFile(1).c_str());
  }
}

}  // namespace
}  // namespace sessiontest
