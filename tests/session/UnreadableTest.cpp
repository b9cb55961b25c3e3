// What cannot be read is not guessed at: a settings file that is there but
// cannot be opened or read fails the session calls and removes nothing (a
// missing one keeps its rule: missing keys, limits 0); a slot that cannot
// be read is neither free nor a match; a logout that cannot remove the
// session, or cannot tell, says so.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <string>

#include "OmCgiHost.h"
#include "SessionFixture.h"
#include "support/CallFaults.h"

namespace sessiontest {
namespace {

using omtest::FailCall;
using omtest::ReadFile;

constexpr const char *kSid = "AbCdEfGhIjKlMnOp";

class UnreadableTest : public SessionTest {
 protected:
  void TearDown() override {
    OmHostClearCallFaults();
    SessionTest::TearDown();
  }
  // Bob's session, 5 s old (valid under 900 s), and an expired one of eve.
  void Lay() {
    for (int n = 1; n <= OM_SESSION_SLOTS; ++n) std::remove(SlotFile(n).c_str());
    Settings("ADMIN_ONLY_ONE_USER=n\nTRAINER_ONLY_ONE_USER=n\n");
    omtest::WriteFile(P("/etc/content/om.conf"),
                      "ADMIN_SE_ACTIVE_TIME=900\nTRAINER_SE_ACTIVE_TIME=900\nRDTOOL_SE_ACTIVE_TIME=900\n"
                      "ADMIN_ONLY_ONE_USER=y\nTRAINER_ONLY_ONE_USER=n\n");
    Plant(1, "admin", "bob", kAddr, kT0 - 5, kSid);
    Plant(2, "trainer", "eve", "10.0.0.5", kT0 - 1000, "EveEveEveEveEve1");
  }
};

int LoginBob() {
  char sid[OM_SESSION_ID_LEN + 1] = {};
  return set_session("admin", "bob", sid);
}
int LoginTom() {
  char sid[OM_SESSION_ID_LEN + 1] = {};
  return set_session("trainer", "tom", sid);
}

struct Row {
  const char *what;
  int call;
  unsigned long nth;  // the occurrence failed, counted from the call's start
  int err;
  std::function<int()> op;
};

// One call of the operation failed: -1 with that call's errno, and both
// slot files as they were.
TEST_F(UnreadableTest, FailsAndChangesNothing) {
  const Row rows[] = {
      // The settings file is the first thing opened and read.
      {"check, settings cannot be opened", OMHOST_CALL_OPEN, 1, EACCES, [] { return start_session(kSid); }},
      {"check, settings cannot be read", OMHOST_CALL_READ, 1, EIO, [] { return start_session(kSid); }},
      {"clean-up, settings cannot be opened", OMHOST_CALL_OPEN, 1, EIO, [] { return clean_session_file(); }},
      {"clean-up, settings cannot be read", OMHOST_CALL_READ, 1, EIO, [] { return clean_session_file(); }},
      {"login, settings cannot be read", OMHOST_CALL_READ, 1, EIO, LoginTom},
      // A login opens the settings, the lock of the names, then slot 1.
      {"repeated login, slot 1 cannot be opened", OMHOST_CALL_OPEN, 3, EIO, LoginBob},
      {"repeated login, slot 1 cannot be read", OMHOST_CALL_PREAD, 1, EIO, LoginBob},
      {"new login, slot 1 cannot be read", OMHOST_CALL_PREAD, 1, EIO, LoginTom},
      // A logout opens slot 1 first; removing it takes the names' lock file.
      {"logout, slot 1 cannot be opened", OMHOST_CALL_OPEN, 1, EIO, [] { return kill_session(kSid); }},
      {"logout, slot 1 cannot be unlinked", OMHOST_CALL_UNLINK, 1, EIO, [] { return kill_session(kSid); }},
      {"logout, no lock of the names", OMHOST_CALL_OPEN, 2, ENOSPC, [] { return kill_session(kSid); }},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.what);
    Lay();
    const std::string one = ReadFile(SlotFile(1)), two = ReadFile(SlotFile(2));
    int rc = 0, err = 0;
    omtest::Output out;
    {
      FailCall fail(r.call, r.nth, r.err);
      out = omtest::Capture([&] {
        rc = r.op();
        err = errno;
      });
    }
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(err, r.err);
    EXPECT_EQ(out.out, "");
    EXPECT_EQ(ReadFile(SlotFile(1)), one);
    EXPECT_EQ(ReadFile(SlotFile(2)), two);
    EXPECT_EQ(TakenCount(), 2);
    // The session goes on.
    EXPECT_EQ(start_session(kSid), OM_SESSION_ADMIN);
  }
}

// Without the file the rule stands: every key missing, every limit 0, so
// bob's 5 s old session has expired and is removed.
TEST_F(UnreadableTest, MissingSettingsKeepTheirRule) {
  Lay();
  std::remove(P("/etc/content/om.conf").c_str());
  omtest::Output out = omtest::Capture([&] { EXPECT_EQ(start_session(kSid), 0); });
  EXPECT_FALSE(Taken(1));
  EXPECT_NE(out.err.find("No such file or directory. (/etc/content/om.conf)"), std::string::npos) << out.err;
}

// Under the single-user rule, a slot that cannot be judged may hold the
// administrator that the rule lets in alone: another one is refused.
TEST_F(UnreadableTest, SingleUserRuleRefusesWhenASlotCannotBeJudged) {
  Lay();
  setenv("REMOTE_ADDR", "10.0.0.3", 1);
  int rc = 0;
  {
    FailCall fail(OMHOST_CALL_PREAD, 1, EIO);
    rc = Login("admin", "mallory");
  }
  EXPECT_EQ(rc, -1);
  EXPECT_EQ(TakenCount(), 2);
  // Read, the same slot refuses by the rule.
  EXPECT_EQ(Login("admin", "mallory"), 4);
}

}  // namespace
}  // namespace sessiontest
