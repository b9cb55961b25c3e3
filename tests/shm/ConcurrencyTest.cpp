// Several processes on the block at once: the pinning excludes nobody, so
// whole-record write-backs and field writes interleave freely, without harm
// to the processes.
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "ShmFixture.h"

namespace shmtest {
namespace {

constexpr int kRounds = 2000;

// Exit status 0 when every call of the loop succeeded.
pid_t Spawn(const std::function<bool(int round)> &step) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (!freopen("/dev/null", "w", stdout)) _exit(3);
    for (int i = 0; i < kRounds; ++i)
      if (!step(i)) _exit(1);
    std::fflush(nullptr);
    _exit(0);
  }
  return pid;
}

TEST_F(ShmTest, TwoWritersAndAReaderRunTogether) {
  const int id = id_;
  std::vector<pid_t> pids;
  // Field writes, as a CGI program makes them.
  pids.push_back(Spawn([](int i) {
    return omset_wms_logincode(i % 2 ? "1111" : "2222") == 1 && omset_player_time(i, 2 * i) == 1;
  }));
  // Whole-record write-backs from an old copy, as the daemon makes them.
  pids.push_back(Spawn([id](int i) {
    std::memset(&zntinfo, 0, sizeof zntinfo);
    return wms_znt_set_sysver(id, i) == 1 && wms_SetSupervisor(id, i) == 1;
  }));
  pids.push_back(Spawn([id](int) {
    ZntInfo z;
    char code[4];
    const int status = GetConnectionStatus();
    return wms_GetZNT_info(id, &z) == 1 && omget_wms_logincode(code) == 1 && (status == 0 || status == 1);
  }));
  for (const pid_t pid : pids) {
    int st = 0;
    ASSERT_EQ(pid, waitpid(pid, &st, 0));
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << "status " << st;
  }
  ZntInfo z;
  ASSERT_EQ(1, wms_GetZNT_info(id_, &z));
  EXPECT_EQ(kRounds - 1, z.sysver);
  EXPECT_EQ(0u, ModeBits() & SHM_LOCKED);
}

}  // namespace
}  // namespace shmtest
