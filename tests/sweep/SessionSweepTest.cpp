// The session operations with one system call failed at a time: every
// occurrence of every kind with each errno the kernel can return there,
// each transfer cut short, and a kill at each occurrence. Allowed, from
// the rules (session/slot-protocol.md, "Outcomes"): the operation's own
// result with the slots as the rules leave them after it; a failure (-1)
// with the slots as they were (a clean-up, which judges each slot apart,
// may have done its work on the others); after a kill, the old slots or
// the new. Nothing is left but slot files and the lock of the slot names,
// and the next clean-up, login and check work.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "OmCgi.h"
#include "OmCgiHost.h"
#include "explore/SessionModel.h"
#include "support/Capture.h"
#include "support/Sandbox.h"
#include "support/Sweep.h"

namespace {

using namespace sessionmodel;

class SessionSweep : public omtest::SandboxTest {
 protected:
  void SetUp() override {
    omtest::WriteFile(P("/etc/content/om.conf"),
                      "ADMIN_ONLY_ONE_USER=n\nTRAINER_ONLY_ONE_USER=n\nADMIN_SE_ACTIVE_TIME=" +
                          std::to_string(kAdminLimit) + "\nTRAINER_SE_ACTIVE_TIME=" + std::to_string(kTrainerLimit) +
                          "\nRDTOOL_SE_ACTIVE_TIME=100\n");
    OmHostSetClock(1, kNow);
    OmHostSetLockWait(5);
  }
  void TearDown() override {
    OmHostClearCallFaults();
    OmHostSetLockWait(2000);
    OmHostSetClock(0, 0);
    unsetenv("REMOTE_ADDR");
  }

  // One run; an empty text when it kept the rules, else what it broke.
  std::string Judge(const Op &op, const omtest::Fault &f, const omtest::PartyEnd &end) {
    State after = Initial();
    const int expected = op.apply(after);
    bool whole = true;
    std::string why;
    const State actual = ReadState(sandbox_.root(), whole, why);
    if (!whole) return why;
    const bool old = Same(Initial(), actual), made = Same(after, actual);
    if (f.kill) {
      if (end.signal == 0) return "not killed";
      if (!old && !made) return "neither the old slots nor the new: " + Show(actual);
    } else if (!end.finished) {
      return "crashed or hung";
    } else if (end.result == expected) {
      if (!made) return "its result, but the slots are " + Show(actual);
    } else if (end.result == -1 && f.err != EINTR) {
      if (!old && !(op.apart && made)) return "-1 but the slots changed: " + Show(actual);
    } else {
      return "returned " + std::to_string(end.result) + " (errno " + std::to_string(end.err) + "), the rules say " +
             std::to_string(expected);
    }
    setenv("REMOTE_ADDR", kBobAddr, 1);
    char sid[OM_SESSION_ID_LEN + 1] = {};
    if (clean_session_file() != 0) return "the next clean-up failed";
    if (actual[0] && start_session(kBobSid) != OM_SESSION_ADMIN) return "bob's session is lost";
    setenv("REMOTE_ADDR", "10.0.0.9", 1);
    if (set_session("rdtool", "next", sid) <= 0) return "the next login failed";
    return "";
  }

  void Sweep(const Op &op) {
    SCOPED_TRACE(op.name);
    Lay(sandbox_.root(), Initial());
    const omtest::CallCounts counts = omtest::CountCalls(op.run);
    omtest::SweepFigures fig;
    long broken = 0;
    for (const omtest::Fault &f : omtest::FaultsOf(counts)) {
      Lay(sandbox_.root(), Initial());
      const omtest::PartyEnd end = omtest::RunWith(f, op.run);
      fig.Add(f);
      const std::string why = Judge(op, f, end);
      if (!why.empty() && ++broken <= 5) ADD_FAILURE() << omtest::Describe(f) << ": " << why;
    }
    std::printf("%s, %ld breaking the rules\n", fig.Line(op.name).c_str(), broken);
    EXPECT_EQ(broken, 0);
  }
};

TEST_F(SessionSweep, NewLogin) { Sweep(NewLogin()); }
TEST_F(SessionSweep, RepeatedLogin) { Sweep(RepeatedLogin()); }
TEST_F(SessionSweep, Check) { Sweep(Check()); }
TEST_F(SessionSweep, Logout) { Sweep(Logout()); }
TEST_F(SessionSweep, CleanUp) { Sweep(CleanUp()); }

}  // namespace
