// The edges of the slot files: only session01 to session16 are slots, and
// stamps so far from the clock that their distance overflows.
#include <gtest/gtest.h>

#include <climits>
#include <ctime>
#include <limits>
#include <cstdio>
#include <string>

#include "SessionFixture.h"

namespace sessiontest {
namespace {

constexpr const char *kId = "EDGEEDGEEDGEEDGE";
constexpr int kAdminCode = 2;

class SlotEdge : public SessionTest {
 protected:
  std::string Path(int n) const {
    char b[32];
    std::snprintf(b, sizeof b, "/var/log/session%02d", n);
    return P(b);
  }
};

TEST_F(SlotEdge, OnlyTheSixteenSlotFilesAreSessions) {
  struct Row {
    int n;
    bool slot;
  } rows[] = {{0, false}, {1, true}, {16, true}, {17, false}};
  for (const Row &r : rows) {
    SCOPED_TRACE(r.n);
    const std::string path = Path(r.n);
    const std::string current = Record("admin", "a", kAddr, kT0, kId);
    const std::string expired = Record("admin", "a", kAddr, kT0 - 10 * kAdminLimit, kId);
    omtest::WriteFile(path, current);
    EXPECT_EQ(start_session(kId), r.slot ? kAdminCode : -1);
    EXPECT_EQ(kill_session(kId), r.slot ? r.n : 0);
    EXPECT_EQ(omtest::Exists(path), !r.slot);
    omtest::WriteFile(path, expired);
    EXPECT_EQ(clean_session_file(), 0);
    EXPECT_EQ(omtest::Exists(path), !r.slot);
    std::remove(path.c_str());
  }
}

// A distance between stamp and clock that does not fit: a stamp that far
// in the past has long expired, one that far in the future has not.
TEST_F(SlotEdge, StampsBeyondAnyDistanceFromTheClock) {
  // The clock's own range: time(2) has 32 bits on some targets, where -1
  // would be a clock that cannot be read.
  constexpr long long kClockMax = std::numeric_limits<time_t>::max();
  constexpr long long kClockMin = std::numeric_limits<time_t>::min();
  struct Row {
    long long now, stamp;
    int code;  // of start_session
  } rows[] = {
      {kT0, LLONG_MIN, 0},
      {kClockMax, -1, 0},
      {-kT0, LLONG_MAX, kAdminCode},
      {kClockMin + 1, 2, kAdminCode},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(std::to_string(r.now) + " " + std::to_string(r.stamp));
    At(r.now);
    Plant(1, "admin", "a", kAddr, r.stamp, kId);
    EXPECT_EQ(start_session(kId), r.code);
    EXPECT_EQ(Taken(1), r.code != 0);
    std::remove(SlotFile(1).c_str());
  }
}

}  // namespace
}  // namespace sessiontest
