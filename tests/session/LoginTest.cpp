// Logins: the record written, slot claiming, the single-user rules and the
// logins refused before any slot file is touched.
#include <gtest/gtest.h>

#include <cerrno>

#include <cstdlib>
#include <string>
#include <ostream>
#include <sys/stat.h>
#include <unistd.h>

#include "SessionFixture.h"

namespace sessiontest {
namespace {

using omtest::Output;
using omtest::ReadFile;

class LoginTest : public SessionTest {};

TEST_F(LoginTest, RoundTripLoginCheckRefreshLogout) {
  std::string sid;
  ASSERT_EQ(Login("admin", "bob", &sid), 1);
  ASSERT_EQ(sid.size(), 16u);
  EXPECT_EQ(ReadFile(SlotFile(1)), Record("admin", "bob", kAddr, kT0, sid));
  struct stat st {};
  ASSERT_EQ(lstat(SlotFile(1).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);

  At(kT0 + 10);
  EXPECT_EQ(start_session(sid.c_str()), 2);
  EXPECT_EQ(ReadFile(SlotFile(1)), Record("admin", "bob", kAddr, kT0 + 10, sid));

  // The same role, user and address keep their slot and id.
  At(kT0 + 20);
  std::string again;
  EXPECT_EQ(Login("admin", "bob", &again), 1);
  EXPECT_EQ(again, sid);
  EXPECT_EQ(ReadFile(SlotFile(1)), Record("admin", "bob", kAddr, kT0 + 20, sid));
  EXPECT_EQ(TakenCount(), 1);

  // Another address neither checks nor logs out the session.
  setenv("REMOTE_ADDR", "10.0.0.9", 1);
  EXPECT_EQ(start_session(sid.c_str()), -1);
  EXPECT_EQ(kill_session(sid.c_str()), 0);
  EXPECT_EQ(ReadFile(SlotFile(1)), Record("admin", "bob", kAddr, kT0 + 20, sid));

  setenv("REMOTE_ADDR", kAddr, 1);
  EXPECT_EQ(start_session("0000000000000000"), -1);
  EXPECT_EQ(kill_session(sid.c_str()), 1);
  EXPECT_FALSE(Taken(1));
  EXPECT_EQ(start_session(sid.c_str()), -1);
  EXPECT_EQ(kill_session(sid.c_str()), 0);
}

TEST_F(LoginTest, ClaimsTheFirstFreeSlotWithTwoDigitNames) {
  for (int n = 1; n <= 10; ++n) {
    if (n != 9) Plant(n, "trainer", "t" + std::to_string(n), "10.9.9.9", kT0, "XXXXXXXXXXXXXXXX");
  }
  std::string sid;
  EXPECT_EQ(Login("admin", "bob", &sid), 9);
  EXPECT_EQ(ReadFile(P("/var/log/session09")), Record("admin", "bob", kAddr, kT0, sid));
  EXPECT_EQ(Login("admin", "eve", &sid), 11);
  EXPECT_EQ(ReadFile(P("/var/log/session11")), Record("admin", "eve", kAddr, kT0, sid));
  EXPECT_TRUE(omtest::Exists(P("/var/log/session10")));
}

TEST_F(LoginTest, AllSlotsTakenPrintsTooManyUsers) {
  for (int n = 1; n <= 16; ++n) Plant(n, "admin", "u" + std::to_string(n), kAddr, kT0, "XXXXXXXXXXXXXXXX");
  Output out;
  std::string sid;
  EXPECT_EQ(Login("admin", "bob", &sid, &out), -1);
  EXPECT_EQ(out.out, "Too many user<br>");
  EXPECT_EQ(sid, "");
}

TEST_F(LoginTest, UnsetRemoteAddrMakesNoLogin) {
  unsetenv("REMOTE_ADDR");
  Output out;
  EXPECT_EQ(Login("admin", "bob", nullptr, &out), -1);
  EXPECT_EQ(out.out, "");
  EXPECT_EQ(TakenCount(), 0);
  Plant(1, "admin", "bob", "", kT0, "0123456789abcdef");
  EXPECT_EQ(start_session("0123456789abcdef"), -1);
  // A logout that cannot tell the caller's session says so.
  errno = 0;
  EXPECT_EQ(kill_session("0123456789abcdef"), -1);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_TRUE(Taken(1));
}

// Role, user and address share 44 bytes of the 80; a line feed would shift
// the items. Such logins are refused before any slot file changes, even
// when a single-user rule would have removed an expired session.
TEST_F(LoginTest, RefusesRecordsThatReadersWouldMisread) {
  Settings("ADMIN_ONLY_ONE_USER=y\n");
  Plant(1, "download", "old", "10.9.9.9", kT0 - 1000, "XXXXXXXXXXXXXXXX");
  const std::string before = ReadFile(SlotFile(1));
  const std::string fits(44 - 5 - 8, 'u');  // "admin" + user + "10.0.0.2" = 44
  struct Case {
    std::string role, user;
  } refused[] = {
      {"admin", "bob\nadmin"}, {"admin\n", "bob"}, {"admin", fits + "u"},
      {std::string(80, 'r'), "bob"},
  };
  for (const Case &c : refused) {
    Output out;
    std::string sid;
    EXPECT_EQ(Login(c.role, c.user, &sid, &out), -1) << c.user;
    EXPECT_EQ(out.out, "");
    EXPECT_EQ(sid, "");
    EXPECT_EQ(ReadFile(SlotFile(1)), before);
    EXPECT_EQ(TakenCount(), 1);
  }
  setenv("REMOTE_ADDR", "10.0.0.2\n", 1);
  EXPECT_EQ(Login("trainer", "bob"), -1);
  EXPECT_EQ(TakenCount(), 1);
  setenv("REMOTE_ADDR", kAddr, 1);

  // Exactly 80 bytes is still a whole record.
  std::string sid;
  ASSERT_EQ(Login("admin", fits, &sid), 1);  // the expired session made way
  EXPECT_EQ(ReadFile(SlotFile(1)).size(), 80u);
  EXPECT_EQ(start_session(sid.c_str()), 2);
}

// A link planted at a slot path is neither read nor written through.
TEST_F(LoginTest, SymbolicLinkAtSlotPathIsNoSession) {
  const std::string target = P("/tmp/forged");
  omtest::WriteFile(target, Record("admin", "bob", kAddr, kT0, "FORGEDFORGEDFORG"));
  ASSERT_EQ(symlink(target.c_str(), SlotFile(1).c_str()), 0);
  EXPECT_EQ(start_session("FORGEDFORGEDFORG"), -1);
  std::string sid;
  EXPECT_EQ(Login("admin", "bob", &sid), 2);
  EXPECT_EQ(ReadFile(target), Record("admin", "bob", kAddr, kT0, "FORGEDFORGEDFORG"));
}

TEST_F(LoginTest, RecordCutShortOfItsIdIsNotRefreshed) {
  const std::string cut = Record("admin", "bob", kAddr, kT0, "0123456789abcdef").substr(0, 30);
  omtest::WriteFile(SlotFile(1), cut);
  std::string sid;
  EXPECT_EQ(Login("admin", "bob", &sid), 2);
  EXPECT_EQ(ReadFile(SlotFile(1)), cut);
  EXPECT_EQ(start_session(sid.c_str()), 2);
}

struct RuleCase {
  const char *role;
  const char *setting;  // the rule's key
  int limit;            // its time setting in the default settings
};

void PrintTo(const RuleCase &c, std::ostream *os) { *os << c.role; }

class SingleUserTest : public SessionTest, public ::testing::WithParamInterface<RuleCase> {};

TEST_P(SingleUserTest, ValidHolderRefusesOthersAndExpiredHolderMakesWay) {
  const RuleCase &c = GetParam();
  Settings(std::string(c.setting) + "=y\n");
  Plant(1, "download", "dl", "10.9.9.9", kT0, "DDDDDDDDDDDDDDDD");
  Plant(2, c.role, "holder", "10.9.9.9", kT0, "HHHHHHHHHHHHHHHH");

  // Valid holder: another user or another address is refused, nothing written.
  const std::string one = ReadFile(SlotFile(1)), two = ReadFile(SlotFile(2));
  EXPECT_EQ(Login(c.role, "other"), 4);
  setenv("REMOTE_ADDR", "10.9.9.9", 1);
  EXPECT_EQ(Login(c.role, "other"), 4);
  EXPECT_EQ(ReadFile(SlotFile(1)), one);
  EXPECT_EQ(ReadFile(SlotFile(2)), two);
  EXPECT_EQ(TakenCount(), 2);
  // The holder itself refreshes its slot.
  At(kT0 + c.limit);
  std::string sid;
  EXPECT_EQ(Login(c.role, "holder", &sid), 2);
  EXPECT_EQ(sid, "HHHHHHHHHHHHHHHH");

  // Past the rule's limit the download session, met first, is removed
  // and the new login is made at once in the freed slot.
  setenv("REMOTE_ADDR", kAddr, 1);
  At(kT0 + c.limit + 1);
  EXPECT_EQ(Login(c.role, "other", &sid), 1);
  EXPECT_EQ(ReadFile(SlotFile(1)), Record(c.role, "other", kAddr, kT0 + c.limit + 1, sid));
  EXPECT_TRUE(Taken(2));
}

// A slot file without a whole record (a login still writing it, or a
// damaged one) is judged by the time since its file changed, not as a
// stamp of 0: the rule passes over it while that is within the limit.
TEST_P(SingleUserTest, RecordBeingWrittenIsNotTakenForAnExpiredOne) {
  const RuleCase &c = GetParam();
  Settings(std::string(c.setting) + "=y\n");
  // Cut inside the role: a cut record that names the role and another user
  // refuses the login as a whole one would.
  const std::string cut = Record(c.role, "holder", "10.9.9.9", kT0, "HHHHHHHHHHHHHHHH").substr(0, 4);
  for (const std::string &bytes : {std::string(), cut}) {
    for (const long long changed : {kT0 - c.limit, kT0 - c.limit - 1}) {
      const bool old = changed < kT0 - c.limit;
      omtest::WriteFile(SlotFile(1), bytes);
      ASSERT_TRUE(omtest::SetChanged(SlotFile(1), changed));
      std::string sid;
      EXPECT_EQ(Login(c.role, "other", &sid), old ? 1 : 2) << bytes.size() << " bytes, changed " << changed - kT0;
      EXPECT_EQ(ReadFile(SlotFile(1)) == bytes, !old);
      ASSERT_EQ(kill_session(sid.c_str()), old ? 1 : 2);
    }
  }
}

TEST_P(SingleUserTest, OnlyExactlyLowerCaseYTurnsTheRuleOn) {
  const RuleCase &c = GetParam();
  for (const char *value : {"Y", "yes", "", "y "}) {
    Settings(std::string(c.setting) + "=" + value + "\n");
    Plant(1, c.role, "holder", "10.9.9.9", kT0, "HHHHHHHHHHHHHHHH");
    EXPECT_EQ(Login(c.role, "other"), 2) << "value '" << value << "'";
    unlink(SlotFile(2).c_str());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Roles, SingleUserTest,
    ::testing::Values(RuleCase{"admin", "ADMIN_ONLY_ONE_USER", kAdminLimit},
                      RuleCase{"trainer", "TRAINER_ONLY_ONE_USER", kTrainerLimit}),
    [](const auto &info) { return std::string(info.param.role); });

}  // namespace
}  // namespace sessiontest
