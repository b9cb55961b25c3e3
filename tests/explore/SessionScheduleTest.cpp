// Every interleaving of session operations, call by call: one party held at
// each of its calls in turn (before and after it), the others run whole
// meanwhile, then the held one released or killed. The results and the
// slot files must be those of some order of the parties that completed
// (the outcome table of session/slot-protocol.md), nothing may be left in
// /var/log but slot files and the lock of the slot names, and the next
// clean-up and login must work.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "OmCgi.h"
#include "OmCgiHost.h"
#include "explore/SessionModel.h"
#include "support/Capture.h"
#include "support/Parties.h"
#include "support/Sandbox.h"

namespace {

using namespace sessionmodel;
using omtest::Party;
using omtest::PartyEnd;
using omtest::StopAt;

// A party run whole while another is held may meet the held one's lock and
// give up after the bound: 5 ms here (a held party never lets go).
constexpr unsigned kLockWaitMillis = 5;

struct Figures {
  long schedules = 0, held = 0, kills = 0, failures = 0;
};

class SessionSchedules : public omtest::SandboxTest {
 protected:
  void SetUp() override {
    omtest::WriteFile(P("/etc/content/om.conf"), Settings(false));
    OmHostSetClock(1, kNow);
    OmHostSetLockWait(kLockWaitMillis);
    OmHostSetFlush(0);
  }
  void TearDown() override {
    OmHostClearCallFaults();
    OmHostSetLockWait(2000);
    OmHostSetFlush(1);
    OmHostSetClock(0, 0);
    unsetenv("REMOTE_ADDR");
  }

  // A session expired under every limit may go at any moment: any call
  // that meets it may remove it, as a clean-up may run at any time. So a
  // party killed after such a removal and before its own work has left a
  // state of the rules.
  static State WithoutExpired(State s, const State &actual) {
    for (std::size_t i = 0; i < s.size(); ++i)
      if (s[i] && !actual[i] && kNow - s[i]->stamp > std::max(kAdminLimit, kTrainerLimit)) s[i].reset();
    return s;
  }

  // Whether the results and the slots are those of the parties applied in
  // some order: the whole parties in their own order, the held one at any
  // place among them, or nowhere when it was killed. A whole party that
  // gave up on the held one's lock (-1, EAGAIN) has changed nothing, or,
  // judging each slot apart, done its work on the slots it could judge,
  // which here are all that it would change.
  bool Allowed(const std::vector<const Op *> &ops, const std::vector<PartyEnd> &ends, const State &actual,
               std::string &seen) const {
    const std::size_t n = ops.size();
    std::vector<std::size_t> gave_up;
    for (std::size_t i = 1; i < n; ++i)
      if (ends[i].result == -1 && ends[i].err == EAGAIN && ops[i]->apart) gave_up.push_back(i);
    for (std::size_t place = 0; place <= n; ++place) {
      if (place == n && ends[0].finished) break;  // a finished party took effect
      std::vector<std::size_t> order;
      for (std::size_t i = 1; i < n; ++i) order.push_back(i);
      if (place < n) order.insert(order.begin() + static_cast<long>(std::min(place, order.size())), 0);
      // Each party that judges slots apart and gave up: with and without its work.
      for (unsigned mask = 0; mask < (1u << gave_up.size()); ++mask) {
        State model = initial_;
        bool results = true;
        for (std::size_t i : order) {
          const auto g = std::find(gave_up.begin(), gave_up.end(), i);
          const bool gave = i != 0 && ends[i].result == -1 && ends[i].err == EAGAIN;
          if (gave && (g == gave_up.end() || (mask & (1u << (g - gave_up.begin()))) == 0)) continue;
          const int r = ops[i]->apply(model);
          if (!gave && ends[i].finished && ends[i].result != r) results = false;
        }
        if (results && (Same(model, actual) || Same(WithoutExpired(model, actual), actual))) return true;
        seen += "\n  order";
        for (std::size_t i : order) seen += std::string(" ") + ops[i]->name;
        seen += ": " + Show(model) + (results ? "" : " (other results)");
      }
    }
    return false;
  }

  // Holds ops[0] at each of its calls in turn while the others run whole.
  void Explore(const std::vector<const Op *> &ops, Figures &f) {
    std::string label;
    for (const Op *op : ops) label += std::string(label.empty() ? "" : " / ") + op->name;
    SCOPED_TRACE(label);
    Lay(sandbox_.root(), initial_);
    const omtest::CallCounts counts = omtest::CountCalls(ops[0]->run);
    for (int kind = 0; kind < OMHOST_CALL_COUNT; ++kind) {
      for (unsigned long nth = 1; nth <= counts[kind]; ++nth) {
        for (const bool after : {false, true}) {
          for (const bool kill : {false, true}) {
            const StopAt at{kind, nth, after, OMHOST_AT_STOP};
            if (!Run(ops, at, kill, f)) return;  // one failing schedule of a group is enough to see
          }
        }
      }
    }
  }

  // One schedule; false when it broke a rule.
  bool Run(const std::vector<const Op *> &ops, const StopAt &at, bool kill, Figures &f) {
    Lay(sandbox_.root(), initial_);
    std::vector<PartyEnd> ends(ops.size());
    Party held(ops[0]->run, at);
    const bool stopped = held.WaitStopped();
    if (!stopped && kill) return true;  // ran through: the release row has it
    for (std::size_t i = 1; i < ops.size(); ++i) {
      Party whole(ops[i]->run);
      ends[i] = whole.Join();
    }
    if (stopped && kill) {
      held.Kill();
      ++f.kills;
    } else {
      held.Release();
    }
    ends[0] = held.Join();
    ++f.schedules;
    f.held += stopped;

    std::string why = omtest::Describe(at) + (kill ? ", killed" : ", released") + ": ";
    bool ok = true;
    for (std::size_t i = 1; i < ops.size(); ++i) {
      if (!ends[i].finished) ok = false, why += std::string(ops[i]->name) + " did not finish; ";
    }
    if (!kill && !ends[0].finished) ok = false, why += std::string(ops[0]->name) + " did not finish; ";
    bool whole = true;
    const State actual = ReadState(sandbox_.root(), whole, why);
    std::string seen;
    if (ok && whole && Allowed(ops, ends, actual, seen)) {
      // The next operations work: nothing left locked or half made.
      setenv("REMOTE_ADDR", "10.0.0.9", 1);
      char sid[OM_SESSION_ID_LEN + 1] = {};
      if (clean_session_file() == 0 && set_session("rdtool", "next", sid) > 0) return true;
      why += "the next clean-up or login failed; ";
    }
    ++f.failures;
    for (std::size_t i = 0; i < ops.size(); ++i)
      why += std::string("\n  ") + ops[i]->name + ": " +
             (ends[i].finished ? "returned " + std::to_string(ends[i].result) + " errno " + std::to_string(ends[i].err)
                               : "killed");
    ADD_FAILURE() << why << "\n  slots: " << Show(actual) << "\n  allowed:" << seen;
    return false;
  }

  State initial_ = Initial();

  static void Report(const char *what, std::size_t groups, const Figures &f) {
    std::printf("session schedules (%s): %zu groups, %ld schedules, %ld held, %ld kills, %ld failing\n", what,
                groups, f.schedules, f.held, f.kills, f.failures);
  }
};

// Under the administrators' single-user rule, with no valid session of
// theirs: two administrators logging in at once, and one beside a
// clean-up. Only one of them is let in.
TEST_F(SessionSchedules, TwoAdministratorsUnderTheSingleUserRule) {
  omtest::WriteFile(P("/etc/content/om.conf"), Settings(true));
  initial_ = InitialForTheRule();
  Figures f;
  const std::vector<std::vector<const Op *>> groups = {
      {&AliceLogin(), &MalloryLogin()},
      {&MalloryLogin(), &AliceLogin()},
      {&AliceLogin(), &CleanUp()},
      {&CleanUp(), &AliceLogin()},
  };
  for (const auto &g : groups) Explore(g, f);
  Report("single-user rule", groups.size(), f);
  EXPECT_EQ(f.failures, 0);
}

std::vector<const Op *> Operations() { return {&NewLogin(), &RepeatedLogin(), &Check(), &Logout(), &CleanUp()}; }

TEST_F(SessionSchedules, EveryPairOfOperations) {
  Figures f;
  std::size_t groups = 0;
  for (const Op *first : Operations()) {
    for (const Op *second : Operations()) {
      Explore({first, second}, f);
      ++groups;
    }
  }
  Report("pairs", groups, f);
  EXPECT_EQ(f.failures, 0);
}

// A judge of an expired session held at each call, another removal of that
// session, and a new login that takes the freed slot: the login stays.
TEST_F(SessionSchedules, AJudgeARemoverAndALogin) {
  Figures f;
  const std::vector<std::vector<const Op *>> triples = {
      {&CleanUp(), &EveLogout(), &NewLogin()},
      {&CleanUp(), &CleanUp(), &NewLogin()},
      {&EveLogout(), &CleanUp(), &NewLogin()},
  };
  for (const auto &t : triples) Explore(t, f);
  Report("triples", triples.size(), f);
  EXPECT_EQ(f.failures, 0);
}

}  // namespace
