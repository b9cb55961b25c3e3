// The explorer's own tools: a party held at a chosen call, released or
// killed there; transfers cut short; the same set from the environment of
// a process the test starts.
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>

#include "platform/Platform.h"
#include "support/Parties.h"
#include "support/Sandbox.h"
#include "support/Sweep.h"

namespace {

namespace pf = om::platform;
using omtest::Party;
using omtest::StopAt;

bool Exists(const std::string &path) { return ::access(path.c_str(), F_OK) == 0; }

// Parties run MakeTwo against the sandbox, and the tests then look at which of its two files exist
// to tell how far it got.
class StopPoints : public omtest::SandboxTest {
 protected:
  // Call limits are set in the test's own process, so one left over would reach the next test.
  void TearDown() override { OmHostClearCallFaults(); }
  // Creates /tmp/a then /tmp/b through the table: two opens, two closes.
  static int MakeTwo() {
    // O_EXCL makes an open fail on a file that is already there, so both files must be gone before
    // each run. The first failure returns at once, with b untouched if a failed.
    for (const char *p : {"/tmp/a", "/tmp/b"}) {
      const int fd = pf::Open(p, O_WRONLY | O_CREAT | O_EXCL, 0600);
      if (fd < 0 || pf::Close(fd) != 0) return -1;
    }
    return 7;
  }
};

TEST_F(StopPoints, HeldBeforeOrAfterACallUntilReleased) {
  struct Row {
    StopAt at;
    // For example, held before open 2, a is there and b is not; held before close 2, both are,
    // since open 2 has already made b.
    bool a_made, b_made;  // while held
  } rows[] = {
      {{OMHOST_CALL_OPEN, 1, false}, false, false},
      {{OMHOST_CALL_OPEN, 1, true}, true, false},
      {{OMHOST_CALL_OPEN, 2, false}, true, false},
      {{OMHOST_CALL_OPEN, 2, true}, true, true},
      {{OMHOST_CALL_CLOSE, 2, false}, true, true},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(omtest::Describe(r.at));
    ::unlink(P("/tmp/a").c_str());
    ::unlink(P("/tmp/b").c_str());
    Party p(MakeTwo, r.at);
    // The files may be looked at only once the party is known to be held; before that it could
    // still be making them.
    ASSERT_TRUE(p.WaitStopped());
    EXPECT_EQ(Exists(P("/tmp/a")), r.a_made);
    EXPECT_EQ(Exists(P("/tmp/b")), r.b_made);
    p.Release();
    const omtest::PartyEnd end = p.Join();
    EXPECT_TRUE(end.finished);
    EXPECT_EQ(end.result, 7);
    EXPECT_TRUE(Exists(P("/tmp/b")));
  }
}

TEST_F(StopPoints, KilledThereDoesNothingMore) {
  // No release is needed: the party dies on its own before its second open, so a exists and b does
  // not.
  Party p(MakeTwo, {OMHOST_CALL_OPEN, 2, false, OMHOST_AT_KILL});
  const omtest::PartyEnd end = p.Join();
  EXPECT_FALSE(end.finished);
  EXPECT_EQ(end.signal, SIGKILL);
  EXPECT_TRUE(Exists(P("/tmp/a")));
  EXPECT_FALSE(Exists(P("/tmp/b")));

  ::unlink(P("/tmp/a").c_str());
  // Only a had to be removed, as the killed party never made b.
  Party held(MakeTwo, {OMHOST_CALL_CLOSE, 1, true});
  ASSERT_TRUE(held.WaitStopped());
  held.Kill();
  EXPECT_EQ(held.Join().signal, SIGKILL);
}

TEST_F(StopPoints, APointNeverReachedLetsThePartyEnd) {
  // MakeTwo opens twice, so a third open never comes, and the wait reports false instead of
  // hanging.
  Party p(MakeTwo, {OMHOST_CALL_OPEN, 3, false});
  EXPECT_FALSE(p.WaitStopped());
  EXPECT_EQ(p.Join().result, 7);
}

TEST_F(StopPoints, CountsAndFaultsAreTheOperationsOwn) {
  const omtest::CallCounts counts = omtest::CountCalls(MakeTwo);
  EXPECT_EQ(counts[OMHOST_CALL_OPEN], 2u);
  EXPECT_EQ(counts[OMHOST_CALL_CLOSE], 2u);
  const auto faults = omtest::FaultsOf(counts);
  for (const omtest::Fault &f : faults) {
    SCOPED_TRACE(omtest::Describe(f));
    ::unlink(P("/tmp/a").c_str());
    ::unlink(P("/tmp/b").c_str());
    const omtest::PartyEnd end = omtest::RunWith(f, MakeTwo);
    // An interrupted close falls to the last branch: unlike an open, it is expected to fail with
    // EINTR.
    if (f.kill) {
      EXPECT_EQ(end.signal, SIGKILL);
    } else if (f.err == EINTR && f.call == OMHOST_CALL_OPEN) {
      EXPECT_EQ(end.result, 7);  // the seam makes an interrupted open again
    } else if (f.err != 0) {
      EXPECT_EQ(end.result, -1);
      EXPECT_EQ(end.err, f.err);
    }
  }
}

TEST_F(StopPoints, ShortTransfersMoveNoMoreThanAllowed) {
  const int fd = ::open(P("/tmp/c").c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "0123456789", 10), 10);
  char buf[10];
  // Only the first read is limited, to 3 bytes; the second gets all 10.
  ASSERT_EQ(OmHostShortCall(OMHOST_CALL_PREAD, 1, 1, 3), 0);
  EXPECT_EQ(pf::PRead(fd, buf, sizeof buf, 0), 3);
  EXPECT_EQ(pf::PRead(fd, buf, sizeof buf, 0), 10);
  ASSERT_EQ(OmHostShortCall(OMHOST_CALL_PWRITE, 1, 1, 0), 0);
  EXPECT_EQ(pf::PWrite(fd, "x", 1, 0), 0);
  // Cleared so that the EINVAL below can only come from the refused limit: an open transfers no
  // bytes to cut short.
  errno = 0;
  EXPECT_EQ(OmHostShortCall(OMHOST_CALL_OPEN, 1, 1, 3), -1);
  EXPECT_EQ(errno, EINVAL);
  ::close(fd);
}

#ifdef OMCFG_PATH
// A tool the test starts takes its points from OMHOST_CALLS and writes its
// counts where asked.
TEST_F(StopPoints, ProcessesReadThemFromTheEnvironment) {
  ASSERT_EQ(OmHostMtdCreate(4, 65536, 16384, 4, nullptr, 0), 0);
  const std::string counts = P("/counts");
  const std::string base = std::string(OMCFG_PATH) + " --root " + sandbox_.root() + " get CFG_IP_ADDRESS >/dev/null 2>&1";
  ASSERT_EQ(std::system(("OMHOST_CALLS='count=" + counts + "' " + base).c_str()), 0);
  std::ifstream in(counts);
  std::map<int, unsigned long> made;
  int kind;
  unsigned long n;
  while (in >> kind >> n) made[kind] = n;
  // Checked before the lookups below, because indexing a map adds missing kinds and would change
  // its size.
  EXPECT_EQ(made.size(), static_cast<std::size_t>(OMHOST_CALL_COUNT));
  ASSERT_GT(made[OMHOST_CALL_OPEN] + made[OMHOST_CALL_OPEN_NODE], 0u);

  // Both kinds of open are failed, so the tool cannot succeed through the other one.
  const std::string fail = "OMHOST_CALLS='fail=" + std::to_string(OMHOST_CALL_OPEN_NODE) + ":1:100:5," +
                           "fail=" + std::to_string(OMHOST_CALL_OPEN) + ":1:100:5' ";
  EXPECT_NE(std::system((fail + base).c_str()), 0);
  const std::string kill = "OMHOST_CALLS='kill=" + std::to_string(OMHOST_CALL_OPEN) + ":1' ";
  // With exec the tool takes the shell's place, so its death by signal can show directly in the
  // status; a shell that outlives it reports 128 + 9 = 137 instead.
  const int status = std::system((kill + "exec " + base).c_str());
  EXPECT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGKILL)) << status;
}
#endif

}  // namespace
