// The schedule explorer of configuration persistence. For each ordered pair
// of operations that can meet, the first is held at each of its calls in
// turn (before the call, then after it), the second runs whole, and the
// first is released, or killed where it stands. Then the rules of
// flash/cache-and-node-protocol.md ("Allowed outcomes") are checked: every
// result is true, the partitions hold what some order of the two would
// leave, a cache file that a load would trust holds what the partition
// holds, nothing is left behind, and the next operations work. Also the
// three-party schedules of two loads and a save.
//
// No step waits for time to pass: a held party stays held until the test
// releases it, brief waits return at once (OmHostSetBriefWaits) and
// back-offs step a fake clock, so the running party reaches the end of its
// bounded waits; every wait of the test itself has a bound that fails it.
#include "explore/CfgParties.h"

namespace {

using namespace omcfgtest;

// Every ordered pair: the first held at each of its calls, before and
// after, with the second run whole, then released; then the same killed.
TEST_F(CfgSchedule, EveryPairAtEveryCall) {
  const auto t0 = std::chrono::steady_clock::now();
  Figures fig;
  long pairs = 0;
  for (const Op &first : kOps) {
    const std::vector<StopAt> points = Points(first, first.kind == Kind::kMirrorSave ? kM1 : kB);
    ASSERT_FALSE(points.empty());
    for (const Op &second : kOps) {
      ++pairs;
      for (const StopAt &at : points)
        for (bool kill : {false, true}) {
          RunPair(first, second, at, kill, fig);
          if (fig.broken > 20) FAIL() << "stopped after 20 broken schedules";
        }
    }
  }
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::printf("explored: %ld ordered pairs, %ld schedules, %ld kills, %ld broken, %.1f s\n", pairs, fig.schedules,
              fig.kills, fig.broken, secs);
}

// Two operations on the node path at once: the first held at each of its
// calls, the second held once it has opened its node; then the first goes
// on. Neither may take the other's node, nor work on it.
TEST_F(CfgSchedule, NodePathWhileAnotherHoldsIt) {
  const auto t0 = std::chrono::steady_clock::now();
  Figures fig;
  long pairs = 0;
  const Op *holders[] = {&kOps[1], &kOps[3], &kOps[5]};  // a load's mark, a save's, the mirror's
  for (const Op &first : kOps) {
    if (first.kind == Kind::kLoad && first.cache == Cache::kWhole) continue;  // makes no node
    const std::vector<StopAt> points = Points(first, first.kind == Kind::kMirrorSave ? kM1 : kB);
    for (const Op *second : holders) {
      ++pairs;
      for (const StopAt &at : points) {
        RunBothHeld(first, *second, at, fig);
        if (fig.broken > 20) FAIL() << "stopped after 20 broken schedules";
      }
    }
  }
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::printf("explored: %ld pairs both held, %ld schedules, %ld broken, %.1f s\n", pairs, fig.schedules, fig.broken,
              secs);
}

// Two loads that find a short file and a save: the first load held at each
// of its calls, the second run whole, the save held with its lock just
// taken, before it makes its node, and with its node open, then the first load released or killed
// before the save goes on. A later load must never return the older image
// while the partition holds the save's.
TEST_F(CfgSchedule, TwoLoadsAndASave) {
  const auto t0 = std::chrono::steady_clock::now();
  Figures fig;
  const std::vector<StopAt> points = Points(kOps[2], kB);
  // The lock just taken; past its check of the path, before the node; the
  // node made and open.
  const StopAt save_points[] = {
      {OMHOST_CALL_LOCKF, 1, true}, {OMHOST_CALL_MKNOD, 1, false}, {OMHOST_CALL_OPEN_NODE, 1, true}};
  for (const StopAt &at : points)
    for (const StopAt &save_at : save_points)
      for (bool kill : {false, true}) {
        RunTwoLoadsAndASave(at, save_at, kill, fig);
        if (fig.broken > 20) FAIL() << "stopped after 20 broken schedules";
      }
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::printf("explored: two loads and a save, %ld schedules, %ld kills, %ld broken, %.1f s\n", fig.schedules,
              fig.kills, fig.broken, secs);
}

}  // namespace
