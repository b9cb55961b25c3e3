// 64 processes logging in, checking and logging out at once, each from its
// own address. A slot is held from the return of set_session until the
// call of kill_session; two holdings of one slot must never overlap.
// Then 64 processes on one session, as the parallel requests of a browser:
// a live session refused or removed is a failure.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <unistd.h>

#include "OmCgi.h"
#include "stress/SessionSwarm.h"
#include "stress/StressSupport.h"
#include "support/Capture.h"
#include "support/Sandbox.h"

namespace {

constexpr int kProcs = 64;

// One stay in a slot, from login to logout, in the nanoseconds of stress::MonoNanos.
struct Hold {
  int slot;
  std::string sid;
  long long from, to;
};

class SessionStress : public omtest::SandboxTest {};

TEST_F(SessionStress, SixtyFourProcessesShareSixteenSlots) {
  // Several users of a kind may be logged in together, and the high time limits keep sessions from
  // ageing out between login and logout.
  omtest::WriteFile(P("/etc/content/om.conf"),
                    "ADMIN_ONLY_ONE_USER=n\nTRAINER_ONLY_ONE_USER=n\n"
                    "ADMIN_SE_ACTIVE_TIME=100000\nTRAINER_SE_ACTIVE_TIME=100000\nRDTOOL_SE_ACTIVE_TIME=100000\n");
  const auto budget = stress::Budget();
  const auto kids = stress::Swarm(kProcs, [&](int i, std::string &report) {
    const std::string addr = "10.1." + std::to_string(i / 200) + "." + std::to_string(i % 200 + 1);
    const std::string user = "user" + std::to_string(i);
    setenv("REMOTE_ADDR", addr.c_str(), 1);
    long refused = 0, bad = 0;
    std::ostringstream holds;
    const auto end = std::chrono::steady_clock::now() + budget;
    while (std::chrono::steady_clock::now() < end) {
      char sid[17] = {};
      const int slot = set_session("admin", user.c_str(), sid);
      // Taken after the login has returned, while the end is taken before the logout is called.
      // The span therefore lies inside the true holding, and an overlap cannot come from slow
      // scheduling.
      const long long from = stress::MonoNanos();
      // With 64 processes and 16 slots a refusal is expected, so it is counted apart from the
      // wrong results.
      if (slot == -1) {
        ++refused;
        usleep(200);
        continue;
      }
      if (slot < 1 || slot > 16) {
        ++bad;
        continue;
      }
      for (int k = 0; k < 3; ++k)
        if (start_session(sid) != OM_SESSION_ADMIN) ++bad;
      const long long to = stress::MonoNanos();
      // The logout must return the number of the slot that the login gave.
      if (kill_session(sid) != slot) ++bad;
      holds << slot << ' ' << sid << ' ' << from << ' ' << to << '\n';
    }
    // The first line has the two counts and each further line one holding, in the order the parent
    // reads them below.
    report = std::to_string(refused) + ' ' + std::to_string(bad) + '\n' + holds.str();
    return 0;
  });

  long refused = 0, bad = 0;
  std::vector<Hold> holds;
  for (const auto &k : kids) {
    ASSERT_EQ(k.status, 0) << "a process crashed";
    std::istringstream in(k.report);
    long r, b;
    in >> r >> b;
    refused += r, bad += b;
    for (Hold h; in >> h.slot >> h.sid >> h.from >> h.to;) holds.push_back(h);
  }
  stress::Figures("stress sessions: " + std::to_string(kProcs) + " processes, " + std::to_string(holds.size()) +
                  " logins with 3 checks and a logout each, " + std::to_string(refused) +
                  " refused as too many, " + std::to_string(bad) + " wrong results");
  EXPECT_EQ(bad, 0) << "a check or logout did not find its own session";
  // More holdings than slots means that at least one slot was used again, without which the
  // overlap check would compare nothing.
  EXPECT_GT(holds.size(), 16u);

  std::set<std::string> ids;
  std::map<int, std::vector<std::pair<long long, long long>>> by_slot;
  for (const Hold &h : holds) {
    EXPECT_TRUE(ids.insert(h.sid).second) << "id given twice: " << h.sid;
    by_slot[h.slot].emplace_back(h.from, h.to);
  }
  for (auto &[slot, spans] : by_slot) {
    std::sort(spans.begin(), spans.end());
    // The spans are sorted by start, so if no neighbours overlap, no two spans do.
    for (size_t i = 1; i < spans.size(); ++i)
      EXPECT_LT(spans[i - 1].second, spans[i].first) << "two sessions at once in slot " << slot;
  }
  // Never more than 16 at one moment, and nothing left after the logouts.
  std::vector<std::pair<long long, int>> events;
  for (const Hold &h : holds) events.emplace_back(h.from, 1), events.emplace_back(h.to, -1);
  // At equal times the -1 sorts before the +1, so a slot passed on at that instant is not counted
  // twice.
  std::sort(events.begin(), events.end());
  int open = 0, most = 0;
  // The running sum is the number of sessions open after each event.
  for (auto [t, d] : events) most = std::max(most, open += d);
  EXPECT_LE(most, 16);
  for (int n = 1; n <= 16; ++n)
    EXPECT_FALSE(omtest::Exists(P("/var/log/session" + std::string(n < 10 ? "0" : "") + std::to_string(n))));
}

TEST_F(SessionStress, SixtyFourProcessesShareOneSession) {
  // 62 checkers and the two others make up the 64 processes. The 0 passed below sets no limit on
  // checks, so the time budget ends the run.
  constexpr int kCheckers = kProcs - 2;  // beside one clean-up and one rival login
  const stress::SharedFigures f = stress::RunSharedSession(sandbox_.root(), kCheckers, 0);
  stress::Figures("stress " + f.Line(kCheckers));
  // Shows that the swarm did run; without that the zeros below would prove nothing.
  EXPECT_GT(f.checks, 0);
  EXPECT_EQ(f.refused, 0) << "a live session was refused";
  EXPECT_EQ(f.removed, 0) << "a live session was removed";
  EXPECT_EQ(f.relogins_lost, 0);
  EXPECT_EQ(f.rivals_let_in, 0);
  EXPECT_EQ(f.crashed, 0);
  EXPECT_TRUE(f.whole_after);
}

}  // namespace
