// Logins of separate processes at the same moment, and the ids of many
// logins within one second.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "SessionFixture.h"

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

}  // namespace
}  // namespace sessiontest
