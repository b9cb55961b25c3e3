// The login throttle: delays that grow with each address's failures and a
// small overall one, the count file's rules and bounds, its lock between
// Begin and End, and every failing call on its way.
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <csignal>
#include <unistd.h>
#include <vector>

#include "OmCgi.h"
#include "OmCgiHost.h"
#include "support/CallFaults.h"
#include "support/Parties.h"
#include "support/Sandbox.h"

namespace {

constexpr long long kT0 = 1800000000;
constexpr const char *kFile = "/var/log/omlogins";

int OpenFds() {
  int n = 0;
  DIR *d = opendir("/proc/self/fd");
  if (d == nullptr) return -1;
  while (readdir(d) != nullptr) ++n;
  closedir(d);
  return n;
}

class LoginThrottleTest : public omtest::SandboxTest {
 protected:
  void SetUp() override {
    Clock(kT0);
  }
  void TearDown() override {
    OmLoginThrottleEnd(-1);  // nothing stays locked for the next test
    OmHostClearCallFaults();
    OmHostSetClock(0, 0);
  }
  void Clock(long long t) {
    now_ = t;
    OmHostSetClock(1, t);
  }
  // One try that the throttle lets through, ending as `accepted`.
  void Try(const char *address, int accepted) {
    ASSERT_EQ(OmLoginThrottleBegin(address), 0) << address;
    ASSERT_EQ(OmLoginThrottleEnd(accepted), 0) << address;
  }
  std::string Stored() const {
    std::string bytes;
    FILE *f = fopen(P(kFile).c_str(), "rb");
    if (f == nullptr) return bytes;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
    fclose(f);
    return bytes;
  }
  long long now_ = 0;
};

// The wait an address meets after n failures in a row, asked at once:
// three free guesses, then 1, 2, 4 ... seconds, never more than a minute.
TEST_F(LoginThrottleTest, DelayGrowsWithTheAddressFailures) {
  const int kWait[] = {0, 0, 0, 1, 2, 4, 8, 16, 32, 60, 60, 60};
  for (int n = 0; n < static_cast<int>(std::size(kWait)); ++n) {
    const int wait = OmLoginThrottleBegin("192.0.2.1");
    EXPECT_EQ(wait, kWait[n]) << "after " << n << " failures";
    OmLoginThrottleEnd(-1);
    // The next failure comes as soon as the wait allows it.
    Clock(now_ + wait);
    Try("192.0.2.1", 0);
  }
}

TEST_F(LoginThrottleTest, WaitShrinksWithTimeAndOldFailuresAreForgotten) {
  for (int n = 0; n < 5; ++n) {
    Clock(now_ + OmLoginThrottleBegin("192.0.2.1"));
    OmLoginThrottleEnd(-1);
    Try("192.0.2.1", 0);
  }
  const long long last = now_;
  struct {
    long long after;
    int wait;
  } const kCases[] = {{-100, 4}, {0, 4}, {1, 3}, {3, 1}, {4, 0}, {900, 0}};  // a clock set back waits no longer
  for (const auto &c : kCases) {
    Clock(last + c.after);
    EXPECT_EQ(OmLoginThrottleBegin("192.0.2.1"), c.wait) << c.after << " s after the last failure";
    OmLoginThrottleEnd(-1);
  }
  // 15 minutes later the next failure counts as the first again.
  Clock(last + 901);
  Try("192.0.2.1", 0);
  EXPECT_EQ(OmLoginThrottleBegin("192.0.2.1"), 0);
}

// A right password clears its own address only; a login that proves
// nothing (no password) neither clears nor adds.
TEST_F(LoginThrottleTest, OutcomesTouchOnlyTheirAddress) {
  for (int n = 0; n < 3; ++n) {
    Try("192.0.2.1", 0);
    Try("192.0.2.2", 0);
  }
  ASSERT_EQ(OmLoginThrottleBegin("192.0.2.1"), 1);
  Clock(now_ + 1);
  Try("192.0.2.1", -1);
  Try("192.0.2.2", 1);
  EXPECT_EQ(OmLoginThrottleBegin("192.0.2.1"), 0) << "a no-password login cleared nothing, the wait passed";
  ASSERT_EQ(OmLoginThrottleEnd(0), 0);
  EXPECT_EQ(OmLoginThrottleBegin("192.0.2.1"), 2) << "the fourth failure of .1";
  OmLoginThrottleEnd(-1);
  Try("192.0.2.2", 0);
  EXPECT_EQ(OmLoginThrottleBegin("192.0.2.2"), 0) << "the success of .2 cleared its failures";
}

// Failures from many addresses slow every try by a few seconds at most:
// the administrator, from an address of their own, is never locked out.
TEST_F(LoginThrottleTest, OverallDelayStaysSmall) {
  struct {
    int failures, wait;
  } const kCases[] = {{9, 0}, {10, 1}, {50, 2}, {200, 4}, {1000, 4}};
  int done = 0;
  for (const auto &c : kCases) {
    for (; done < c.failures; ++done) {
      const std::string addr = "10.0." + std::to_string(done / 250) + "." + std::to_string(done % 250);
      Clock(now_ + OmLoginThrottleBegin(addr.c_str()));
      OmLoginThrottleEnd(-1);
      Try(addr.c_str(), 0);
    }
    EXPECT_EQ(OmLoginThrottleBegin("192.0.2.200"), c.wait) << "after " << c.failures << " failures overall";
    OmLoginThrottleEnd(-1);
    Clock(now_ + c.wait);
    EXPECT_EQ(OmLoginThrottleBegin("192.0.2.200"), 0) << "once waited, the administrator tries";
    OmLoginThrottleEnd(1);
  }
  // A thousand addresses later the file is still one table long.
  EXPECT_EQ(Stored().size(), 16u + 31u * 64u);
}

// A file that someone else may have put there is never used nor changed.
TEST_F(LoginThrottleTest, PlantedFilesAreRefused) {
  const std::string path = P(kFile), other = P("/var/log/other");
  struct {
    const char *what;
    int (*plant)(const std::string &path, const std::string &other);
  } const kCases[] = {
      {"symbolic link", [](const std::string &p, const std::string &o) { return symlink(o.c_str(), p.c_str()); }},
      {"hard link", [](const std::string &p, const std::string &o) { return link(o.c_str(), p.c_str()); }},
      {"group-writable file",
       [](const std::string &p, const std::string &) {
         const int fd = open(p.c_str(), O_CREAT | O_WRONLY, 0600);
         return fd < 0 ? -1 : (fchmod(fd, 0620) | close(fd));
       }},
      {"FIFO", [](const std::string &p, const std::string &) { return mkfifo(p.c_str(), 0600); }},
      {"folder", [](const std::string &p, const std::string &) { return mkdir(p.c_str(), 0700); }},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.what);
    FILE *f = fopen(other.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fputs("not a table", f);
    fclose(f);
    chmod(other.c_str(), 0600);
    ASSERT_EQ(c.plant(path, other), 0);
    const int fds = OpenFds();
    errno = 0;
    EXPECT_EQ(OmLoginThrottleBegin("192.0.2.1"), -1);
    EXPECT_NE(errno, 0);
    EXPECT_EQ(OmLoginThrottleEnd(0), -1) << "nothing is held after a refused file";
    EXPECT_EQ(OpenFds(), fds) << "nothing stays open";
    f = fopen(other.c_str(), "r");
    char text[32] = "";
    ASSERT_NE(f, nullptr);
    EXPECT_NE(fgets(text, sizeof text, f), nullptr);
    fclose(f);
    EXPECT_STREQ(text, "not a table") << "the other file is untouched";
    rmdir(path.c_str());
    unlink(path.c_str());
    unlink(other.c_str());
  }
  // The file of its own kind is made afresh, owner only.
  Try("192.0.2.1", 0);
  struct stat st {};
  ASSERT_EQ(lstat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

// A damaged or foreign file of the right owner counts as no failures and
// is rewritten as one table.
TEST_F(LoginThrottleTest, DamagedFileIsRewritten) {
  for (const size_t size : {size_t{0}, size_t{100}, size_t{5000}}) {
    SCOPED_TRACE(size);
    const int fd = open(P(kFile).c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    const std::string junk(size, '\x7f');
    ASSERT_EQ(write(fd, junk.data(), junk.size()), static_cast<ssize_t>(junk.size()));
    close(fd);
    EXPECT_EQ(OmLoginThrottleBegin("192.0.2.1"), 0);
    EXPECT_EQ(OmLoginThrottleEnd(0), 0);
    EXPECT_EQ(Stored().size(), 16u + 31u * 64u);
  }
}

// Between Begin and End the count is locked, so that logins sent at the
// same time are judged one after the other.
TEST_F(LoginThrottleTest, CountIsLockedBetweenBeginAndEnd) {
  omtest::Party held([] { return OmLoginThrottleBegin("192.0.2.1") == 0 && OmLoginThrottleEnd(0) == 0 ? 0 : -1; },
                     {OMHOST_CALL_LOCKF, 1, true, OMHOST_AT_STOP});
  ASSERT_TRUE(held.WaitStopped());
  const int fd = open(P(kFile).c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  struct flock probe {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  ASSERT_EQ(fcntl(fd, F_GETLK, &probe), 0);
  EXPECT_EQ(probe.l_type, F_WRLCK);
  EXPECT_EQ(probe.l_pid, held.pid());
  close(fd);
  held.Release();
  const omtest::PartyEnd end = held.Join();
  EXPECT_TRUE(end.finished);
  EXPECT_EQ(end.result, 0);
}

// A login killed at any of its calls, before or after it: the file holds
// the old count or the new one, and the next login is neither blocked nor
// misjudged.
TEST_F(LoginThrottleTest, KilledAtAnyCallLeavesOldOrNew) {
  constexpr size_t kTable = 16 + 31 * 64;
  Try("192.0.2.9", 0);
  const std::string before = Stored() + "x";  // one byte long: the try also cuts it
  auto plant = [&] {
    const int f = open(P(kFile).c_str(), O_WRONLY | O_TRUNC);
    ASSERT_GE(f, 0);
    ASSERT_EQ(write(f, before.data(), before.size()), static_cast<ssize_t>(before.size()));
    close(f);
  };
  const auto op = [] { return OmLoginThrottleBegin("192.0.2.1") == 0 && OmLoginThrottleEnd(0) == 0 ? 0 : -1; };
  plant();
  const omtest::CallCounts counts = omtest::CountCalls(op);
  const std::string after = Stored();
  ASSERT_EQ(after.size(), kTable);
  int cases = 0;
  for (int k = 0; k < OMHOST_CALL_COUNT; ++k) {
    for (unsigned long nth = 1; nth <= counts[k]; ++nth) {
      for (const bool when : {false, true}) {
        const omtest::StopAt at{k, nth, when, OMHOST_AT_KILL};
        SCOPED_TRACE(omtest::Describe(at));
        plant();
        omtest::Party party(op, at);
        const omtest::PartyEnd end = party.Join();
        EXPECT_TRUE(end.signal == SIGKILL || (end.finished && end.result == 0));
        const std::string stored = Stored();
        EXPECT_TRUE(stored.substr(0, kTable) == before.substr(0, kTable) || stored == after)
            << "old or new, never a third";
        ASSERT_EQ(OmLoginThrottleBegin("192.0.2.1"), 0) << "nothing stays locked";
        EXPECT_EQ(OmLoginThrottleEnd(-1), 0);
        ++cases;
      }
    }
  }
  EXPECT_GT(cases, 0);
}

// Each call of a failed try, failed in turn: the try reports it, nothing
// stays open or locked, the file holds the old count or the new one, and
// the next try works.
TEST_F(LoginThrottleTest, EveryFailingCallIsReported) {
  const int kCalls[] = {OMHOST_CALL_OPEN, OMHOST_CALL_FSTAT, OMHOST_CALL_LOCKF, OMHOST_CALL_PREAD,
                        OMHOST_CALL_PWRITE, OMHOST_CALL_FTRUNCATE, OMHOST_CALL_CLOSE};
  constexpr size_t kTable = 16 + 31 * 64;
  Try("192.0.2.9", 0);
  // The table as it stands before each case (one failure), and one byte
  // more, so that the try also cuts the file.
  const std::string before = Stored() + "x";
  auto plant = [&] {
    const int f = open(P(kFile).c_str(), O_WRONLY | O_TRUNC);
    ASSERT_GE(f, 0);
    ASSERT_EQ(write(f, before.data(), before.size()), static_cast<ssize_t>(before.size()));
    close(f);
  };
  plant();
  unsigned long made[OMHOST_CALL_COUNT] = {};
  {
    unsigned long from[OMHOST_CALL_COUNT];
    for (int k : kCalls) from[k] = OmHostCallCount(k);
    ASSERT_EQ(OmLoginThrottleBegin("192.0.2.1"), 0);
    ASSERT_EQ(OmLoginThrottleEnd(0), 0);
    for (int k : kCalls) made[k] = OmHostCallCount(k) - from[k];
  }
  const std::string after = Stored();
  ASSERT_EQ(after.size(), kTable);
  ASSERT_NE(before.substr(0, kTable), after);
  int cases = 0;
  for (int k : kCalls) {
    for (unsigned long nth = 1; nth <= made[k]; ++nth, ++cases) {
      SCOPED_TRACE("call " + std::to_string(k) + " #" + std::to_string(nth));
      plant();
      const int fds = OpenFds();
      int rc;
      {
        omtest::FailCall fail(k, nth, EIO);
        rc = OmLoginThrottleBegin("192.0.2.1");
        if (rc == 0) rc = OmLoginThrottleEnd(0);
      }
      EXPECT_EQ(rc, -1) << "the failure is reported";
      OmLoginThrottleEnd(-1);
      // A close that fails has still closed on Linux; the host's failed
      // close leaves the descriptor, which is no leak of the library's.
      if (k != OMHOST_CALL_CLOSE) EXPECT_EQ(OpenFds(), fds) << "nothing stays open";
      const std::string stored = Stored();
      EXPECT_LE(stored.size(), before.size());
      EXPECT_TRUE(stored.substr(0, kTable) == before.substr(0, kTable) || stored.substr(0, kTable) == after)
          << "old or new, never a third";
      ASSERT_EQ(OmLoginThrottleBegin("192.0.2.1"), 0) << "the next try works";
      EXPECT_EQ(OmLoginThrottleEnd(-1), 0);
    }
  }
  EXPECT_GT(cases, 0);
}

// A normal login, with no failure stored for its address, costs a few
// calls and writes nothing.
TEST_F(LoginThrottleTest, NormalLoginIsCheap) {
  Try("192.0.2.9", 0);
  const std::string before = Stored();
  unsigned long total = 0, writes = 0;
  unsigned long from[OMHOST_CALL_COUNT];
  for (int k = 0; k < OMHOST_CALL_COUNT; ++k) from[k] = OmHostCallCount(k);
  Try("192.0.2.1", 1);
  for (int k = 0; k < OMHOST_CALL_COUNT; ++k) total += OmHostCallCount(k) - from[k];
  writes = OmHostCallCount(OMHOST_CALL_PWRITE) - from[OMHOST_CALL_PWRITE];
  EXPECT_LE(total, 7u);
  EXPECT_EQ(writes, 0u);
  EXPECT_EQ(Stored(), before);
}

// Slots in use, and those of one client address.
using SlotUseTest = LoginThrottleTest;
TEST_F(SlotUseTest, SlotsInUseAreCountedByAddress) {
  const char *kAddresses[] = {"192.0.2.1", "192.0.2.2", "192.0.2.1", "192.0.2.10", "192.0.2.1"};
  int mine = -1;
  EXPECT_EQ(OmSessionSlotsInUse("192.0.2.1", &mine), 0);
  EXPECT_EQ(mine, 0);
  for (int n = 0; n < 5; ++n) {
    char path[32];
    snprintf(path, sizeof path, "/var/log/session%02d", n * 3 + 1);
    const std::string rec = std::string("trainer\0\nt\0\n", 12) + kAddresses[n] + std::string("\0\n", 2) +
                            std::string("1800000000\0\nabcdefghijklmnop\0\n", 30);
    FILE *f = fopen(P(path).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(rec.data(), 1, rec.size(), f);
    fclose(f);
  }
  EXPECT_EQ(OmSessionSlotsInUse("192.0.2.1", &mine), 5);
  EXPECT_EQ(mine, 3) << "192.0.2.10 is another address";
  EXPECT_EQ(OmSessionSlotsInUse("192.0.2.2", nullptr), 5);
}

}  // namespace
