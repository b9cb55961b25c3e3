// A slot that is removed and taken by a new login while another request
// is about to delete the old one: the new login stays, whichever of its
// status calls the deleting request is held at.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <unistd.h>

#include "SessionFixture.h"
#include "support/Parties.h"

namespace sessiontest {
namespace {

using omtest::Party;
using omtest::StopAt;

class SlotRemoval : public SessionTest {
 protected:
  void TearDown() override {
    OmHostClearCallFaults();
    SessionTest::TearDown();
  }
};

TEST_F(SlotRemoval, ANewLoginAtTheSamePathStays) {
  const std::string fresh = Record("trainer", "t2", kAddr, kT0, "NEWLOGINNEWLOGIN");
  struct Row {
    const char *what;
    long long stamp;  // of the old record in slot 1
    std::function<int()> op;
  } rows[] = {
      // Expired: removed by the clean-up and by its own check.
      {"clean_session_file", kT0 - 10 * kAdminLimit, [] { return clean_session_file(); }},
      {"start_session", kT0 - 10 * kAdminLimit, [] { return start_session("OLDLOGINOLDLOGIN"); }},
      // Current: removed by its logout.
      {"kill_session", kT0, [] { return kill_session("OLDLOGINOLDLOGIN"); }},
  };
  for (const Row &r : rows) {
    const auto plant_old = [&] { Plant(1, "admin", "a", kAddr, r.stamp, "OLDLOGINOLDLOGIN"); };
    plant_old();
    const omtest::CallCounts counts = omtest::CountCalls(r.op);
    ::unlink(SlotFile(1).c_str());
    for (int call : {OMHOST_CALL_FSTAT, OMHOST_CALL_LSTAT}) {
      for (unsigned long nth = 1; nth <= counts[call]; ++nth) {
        const StopAt at{call, nth, false};
        SCOPED_TRACE(std::string(r.what) + " held at " + omtest::Describe(at));
        plant_old();
        Party p(r.op, at);
        ASSERT_TRUE(p.WaitStopped());
        // The old login is gone (unless this request removed it already)
        // and a new one took its slot.
        ::unlink(SlotFile(1).c_str());
        omtest::WriteFile(SlotFile(1), fresh);
        p.Release();
        EXPECT_TRUE(p.Join().finished);
        EXPECT_EQ(omtest::ReadFile(SlotFile(1)), fresh);
        ::unlink(SlotFile(1).c_str());
      }
    }
  }
}

}  // namespace
}  // namespace sessiontest
