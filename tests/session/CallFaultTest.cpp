// Failure rows of the session slots that only a failing system call reaches
// (the permission bits of a new slot, the flush of a repeated login, the
// positioned rewrite of a check), each failed through the host's call table.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>

#include "OmCgiHost.h"
#include "SessionFixture.h"
#include "support/CallFaults.h"

namespace sessiontest {
namespace {

using omtest::FailCall;
using omtest::ReadFile;

// set_session with its output, and errno as it left it.
int LoginKeepingErrno(std::string &sid, omtest::Output &out, int &err) {
  char buf[OM_SESSION_ID_LEN + 1] = {};
  int rc = 0;
  out = omtest::Capture([&] {
    rc = set_session("admin", "bob", buf);
    err = errno;
  });
  sid = buf;
  return rc;
}

class SessionCallFaults : public SessionTest {
 protected:
  void TearDown() override {
    OmHostClearCallFaults();
    OmHostSetUnnamedFiles(1);
    SessionTest::TearDown();
  }
};

struct NewLoginRow {
  const char *row;
  bool unnamed;         // the record goes into an unnamed file first
  unsigned long times;  // fchmod calls that fail, from the first
  int result;
  const char *out;
  int slot;  // the slot taken, 0 for none
};

// A new slot whose permission bits cannot be set is given up: with an
// unnamed file the login fails at once; created in place, the file is
// removed and the next slot tried, and when every slot fails so, the login
// meets what it meets with all slots taken.
TEST_F(SessionCallFaults, NewSlotWhoseBitsCannotBeSet) {
  const NewLoginRow rows[] = {
      {"unnamed file", true, 1, -1, "", 0},
      {"in place, once", false, 1, 2, "", 2},
      {"in place, every slot", false, OM_SESSION_SLOTS, -1, "Too many user<br>", 0},
  };
  for (const NewLoginRow &r : rows) {
    SCOPED_TRACE(r.row);
    OmHostSetUnnamedFiles(r.unnamed);
    std::string sid;
    omtest::Output out;
    int rc = 0, err = 0;
    {
      FailCall fail(OMHOST_CALL_FCHMOD, 1, EPERM, r.times);
      rc = LoginKeepingErrno(sid, out, err);
    }
    EXPECT_EQ(rc, r.result);
    EXPECT_EQ(out.out, r.out);
    if (r.result < 0) {
      EXPECT_EQ(err, EPERM);
      EXPECT_EQ(sid, "") << "sid_out untouched";
    }
    EXPECT_EQ(TakenCount(), r.slot != 0 ? 1 : 0);
    if (r.slot != 0) {
      EXPECT_TRUE(Taken(r.slot));
      EXPECT_EQ(ReadFile(SlotFile(r.slot)), Record("admin", "bob", kAddr, kT0, sid));
      EXPECT_EQ(start_session(sid.c_str()), OM_SESSION_ADMIN);
      std::remove(SlotFile(r.slot).c_str());
    }
  }
}

struct RefreshRow {
  const char *row;
  int call;
  int err;
  std::function<int(const std::string &sid)> refresh;
};

int LoginAgain(const std::string &) {
  char out[OM_SESSION_ID_LEN + 1] = {};
  return set_session("admin", "bob", out);
}
int Check(const std::string &sid) { return start_session(sid.c_str()); }

// A refresh that fails returns -1 with the failing call's errno and the old
// record put back, also when a repeated login's flush to storage fails.
TEST_F(SessionCallFaults, RefreshThatFails) {
  const RefreshRow rows[] = {
      {"repeated login, flush fails", OMHOST_CALL_FSYNC, EIO, LoginAgain},
      {"repeated login, write fails", OMHOST_CALL_PWRITE, ENOSPC, LoginAgain},
      {"check, write fails", OMHOST_CALL_PWRITE, EIO, Check},
      {"check, the exclusive lock fails", OMHOST_CALL_FCNTL, ENOLCK, Check},
  };
  for (const RefreshRow &r : rows) {
    SCOPED_TRACE(r.row);
    At(kT0);
    std::string sid;
    ASSERT_EQ(Login("admin", "bob", &sid), 1);
    const std::string before = ReadFile(SlotFile(1));
    At(kT0 + 10);
    int rc = 0, err = 0;
    omtest::Output out;
    {
      // A check reads its slot without a lock, then takes the exclusive
      // one for the judgement and the refresh.
      FailCall fail(r.call, 1, r.err);
      out = omtest::Capture([&] {
        rc = r.refresh(sid);
        err = errno;
      });
    }
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(err, r.err);
    EXPECT_EQ(out.out, "");
    EXPECT_EQ(ReadFile(SlotFile(1)), before);
    EXPECT_EQ(TakenCount(), 1);
    // The session itself goes on.
    EXPECT_EQ(start_session(sid.c_str()), OM_SESSION_ADMIN);
    std::remove(SlotFile(1).c_str());
  }
}

// A session id needs random bytes: without them no login is made.
TEST_F(SessionCallFaults, NoRandomBytesNoLogin) {
  std::string sid = "untouched";
  omtest::Output out;
  int rc = 0, err = 0;
  {
    FailCall fail(OMHOST_CALL_GETRANDOM, 1, ENOSYS);
    rc = LoginKeepingErrno(sid, out, err);
  }
  EXPECT_EQ(out.out, "");
  EXPECT_EQ(rc, -1);
  EXPECT_EQ(err, ENOSYS);
  EXPECT_EQ(sid, "");
  EXPECT_EQ(TakenCount(), 0);
}

}  // namespace
}  // namespace sessiontest
