// Logins of separate processes at the same moment, one session checked by
// many processes at once, a check while a refresh is being written, and
// the ids of many logins within one second.
#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <functional>
#include <set>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "OmCgiHost.h"
#include "SessionFixture.h"
#include "stress/SessionSwarm.h"
#include "stress/StressSupport.h"

namespace sessiontest {
namespace {

class ConcurrencyTest : public SessionTest {};

TEST_F(ConcurrencyTest, SimultaneousLoginsOfProcessesGetDifferentSlots) {
  constexpr int kProcs = 8;
  for (int round = 0; round < 20; ++round) {
    int gate[2];
    ASSERT_EQ(pipe(gate), 0);
    pid_t pids[kProcs];
    for (int i = 0; i < kProcs; ++i) {
      pids[i] = fork();
      ASSERT_GE(pids[i], 0);
      if (pids[i] == 0) {
        close(gate[1]);
        char c;
        (void)!read(gate[0], &c, 1);  // released all at once by the close below
        char sid[17];
        const std::string user = "user" + std::to_string(i);
        _exit(set_session("admin", user.c_str(), sid) & 0xff);
      }
    }
    close(gate[0]);
    close(gate[1]);
    std::set<int> slots;
    for (pid_t pid : pids) {
      int st = 0;
      ASSERT_EQ(waitpid(pid, &st, 0), pid);
      ASSERT_TRUE(WIFEXITED(st));
      const int slot = WEXITSTATUS(st);
      EXPECT_GE(slot, 1);
      EXPECT_LE(slot, kProcs);
      slots.insert(slot);
    }
    EXPECT_EQ(slots.size(), static_cast<std::size_t>(kProcs)) << "round " << round;
    EXPECT_EQ(TakenCount(), kProcs);
    for (int n = 1; n <= kProcs; ++n) unlink(SlotFile(n).c_str());
  }
}

// A browser's parallel requests of one session, with clean-ups and another
// administrator's login beside them: no check refused, nothing removed.
TEST_F(ConcurrencyTest, ParallelChecksOfOneSessionWithCleanUps) {
  for (const int checkers : {2, 4, 8, 16}) {
    const stress::SharedFigures f = stress::RunSharedSession(sandbox_.root(), checkers, 400);
    stress::Figures(f.Line(checkers));
    EXPECT_GT(f.checks, 0) << checkers;
    EXPECT_EQ(f.refused, 0) << checkers;
    EXPECT_EQ(f.removed, 0) << checkers;
    EXPECT_EQ(f.relogins_lost, 0) << checkers;
    EXPECT_EQ(f.rivals_let_in, 0) << checkers;
    EXPECT_EQ(f.crashed, 0) << checkers;
    EXPECT_TRUE(f.whole_after) << checkers;
    for (int n = 1; n <= OM_SESSION_SLOTS; ++n) unlink(SlotFile(n).c_str());
  }
}

// A refresh holds the slot file's lock while it writes; the calls that read
// the slot meanwhile wait for it and judge the whole record. Here the test
// holds the lock over a record cut in half, as a refresh would have it, and
// completes it after a while.
TEST_F(ConcurrencyTest, ReadersWaitForARefreshBeingWritten) {
  Settings("ADMIN_ONLY_ONE_USER=y\n");
  std::string sid;
  ASSERT_EQ(Login("admin", "bob", &sid), 1);
  const std::string whole = omtest::ReadFile(SlotFile(1));
  struct Case {
    const char *what;
    std::function<bool()> call;  // true when it judged the whole record
  } cases[] = {
      {"check", [&] { return start_session(sid.c_str()) == OM_SESSION_ADMIN; }},
      {"clean-up", [&] { return clean_session_file() == 0 && Taken(1); }},
      {"rival login", [&] {
         setenv("REMOTE_ADDR", "10.0.0.3", 1);
         return Login("admin", "rival") == 4;
       }},
      {"logout", [&] { return kill_session(sid.c_str()) == 1; }},
  };
  for (const Case &c : cases) {
    omtest::WriteFile(SlotFile(1), whole);
    const int fd = open(SlotFile(1).c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    ASSERT_EQ(fcntl(fd, F_OFD_SETLKW, &fl), 0);
    ASSERT_EQ(ftruncate(fd, static_cast<off_t>(whole.size() / 2)), 0);
    std::fflush(nullptr);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) _exit(c.call() ? 0 : 1);
    usleep(200000);  // the child is at the lock by now, or reads the half record
    ASSERT_EQ(pwrite(fd, whole.data(), whole.size(), 0), static_cast<ssize_t>(whole.size()));
    fl.l_type = F_UNLCK;
    ASSERT_EQ(fcntl(fd, F_OFD_SETLK, &fl), 0);
    close(fd);
    int st = 0;
    ASSERT_EQ(waitpid(pid, &st, 0), pid);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << c.what << " did not judge the whole record";
  }
}

// A check and a logout look at the slots without their locks, but judge a
// record only as read under the lock: here a refresh being written holds
// the lock over a record whose stamp is torn to look expired, and then
// writes the fresh one. The check must wait and find the session valid.
TEST_F(ConcurrencyTest, StampIsJudgedAsReadUnderTheLock) {
  std::string sid;
  ASSERT_EQ(Login("admin", "bob", &sid), 1);
  const std::string fresh = omtest::ReadFile(SlotFile(1));
  std::string torn = fresh;
  const std::size_t stamp = torn.find(std::string("\0\n", 2) + kAddr) + 2 + std::strlen(kAddr) + 2;
  ASSERT_LT(stamp + 10, torn.size());
  torn[stamp] = '1';  // a leading digit from another second: 10^9 seconds back
  torn.replace(stamp + 1, 9, "000000000");
  omtest::WriteFile(SlotFile(1), torn);
  const int fd = open(SlotFile(1).c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  ASSERT_EQ(fcntl(fd, F_OFD_SETLKW, &fl), 0);
  std::fflush(nullptr);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) _exit(start_session(sid.c_str()) == OM_SESSION_ADMIN ? 0 : 1);
  usleep(200000);  // the child waits at the lock by now
  ASSERT_EQ(pwrite(fd, fresh.data(), fresh.size(), 0), static_cast<ssize_t>(fresh.size()));
  fl.l_type = F_UNLCK;
  ASSERT_EQ(fcntl(fd, F_OFD_SETLK, &fl), 0);
  close(fd);
  int st = 0;
  ASSERT_EQ(waitpid(pid, &st, 0), pid);
  EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << "judged the stamp read without the lock";
  EXPECT_TRUE(Taken(1));
}

// Ids from the same second differ, keep to the alphabet and favour no
// character: taking a random byte modulo 62 would give the first eight
// characters 5/256 each instead of 1/62.
TEST_F(ConcurrencyTest, IdsOfOneSecondDifferAndAreUniform) {
  const std::string alphabet(randomcode, sizeof randomcode);
  std::set<std::string> ids;
  int counts[256] = {};
  constexpr int kLogins = 1000;
  for (int i = 0; i < kLogins; ++i) {
    std::string sid;
    ASSERT_EQ(Login("admin", "bob", &sid), 1);
    ASSERT_EQ(sid.size(), 16u);
    for (char c : sid) {
      ASSERT_NE(alphabet.find(c), std::string::npos) << sid;
      ++counts[static_cast<unsigned char>(c)];
    }
    ids.insert(sid);
    ASSERT_EQ(kill_session(sid.c_str()), 1);
  }
  EXPECT_EQ(ids.size(), static_cast<std::size_t>(kLogins));
  int first8 = 0;
  for (char c : alphabet.substr(0, 8)) first8 += counts[static_cast<unsigned char>(c)];
  // Uniform: about 2065 of 16000 (sd 45); biased: about 2500.
  EXPECT_LT(first8, 2280);
  EXPECT_GT(first8, 1850);
}

// Each character comes from a random byte below 248, the largest multiple
// of 62: one from 248 to 255 is passed over and the next byte used, in the
// same draw of bytes or the next one.
TEST_F(ConcurrencyTest, IdsPassOverRandomBytesFrom248) {
  struct Case {
    const char *name;
    std::vector<unsigned char> bytes;
    const char *id;
  };
  std::vector<unsigned char> spread = {248, 0, 249, 1, 250, 2, 251, 3, 252, 4, 253, 5, 254, 6, 255, 7};
  for (int i = 0; i < 16; ++i) spread.push_back(static_cast<unsigned char>(248 + i % 8));
  for (unsigned char b = 10; b < 42; ++b) spread.push_back(b);
  const Case cases[] = {
      {"one draw of 32 bytes",
       {248, 247, 255, 0, 249, 250, 251, 252, 253, 254, 61, 62, 123, 124, 185, 186,
        9, 10, 71, 72, 133, 134, 195, 196, 248, 248, 248, 248, 248, 248, 248, 248},
       "Z0Z0Z0Z09a9a9a9a"},
      {"eight in the first draw, eight in the second", spread, "01234567abcdefgh"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(OmHostSetRandom(c.bytes.data(), c.bytes.size()), 0);
    std::string sid;
    const int slot = Login("admin", "bob", &sid);
    ASSERT_EQ(OmHostSetRandom(nullptr, 0), 0);
    ASSERT_EQ(slot, 1);
    EXPECT_EQ(sid, c.id);
    EXPECT_EQ(kill_session(sid.c_str()), 1);
  }
}

}  // namespace
}  // namespace sessiontest
