// The daemon stand-in writing the shared block (and now and then removing
// and recreating the segment) while page programs read it: accesses run
// without exclusion, and no process may crash.
#include <gtest/gtest.h>

#include <cstring>
#include <sys/shm.h>

#include "OmCgi.h"
#include "stress/StressSupport.h"

namespace {

constexpr int kReaders = 8;

TEST(ShmStress, DaemonWritesWhilePagesRead) {
  // The first segment of a fresh namespace gets id 0, which wms_final
  // takes for "no segment" and never removes: keep 0 for another one.
  const int zero = shmget(IPC_PRIVATE, 4096, IPC_CREAT | 0600);
  ASSERT_GE(zero, 0);
  const int first = wms_Init();
  ASSERT_GT(first, 0);
  const auto budget = stress::Budget();
  const auto kids = stress::Swarm(1 + kReaders, [&](int i, std::string &report) {
    long ops = 0, failures = 0;
    int id = wms_Init();
    const auto end = std::chrono::steady_clock::now() + budget;
    while (std::chrono::steady_clock::now() < end) {
      ++ops;
      if (i == 0) {
        ZntInfo z{};
        z.sysver = static_cast<int32_t>(ops);
        z.user_count = static_cast<int32_t>(ops % 129);
        for (int u = 0; u < OM_ZNT_USER_COUNT; ++u) {
          z.users[u].ip = (ops + u) % 3 == 0 ? 0 : 0x0100000A;
          z.users[u].state = static_cast<int32_t>((ops + u) % 5);
        }
        std::memcpy(z.logincode, ops % 2 ? "1111" : "2222", 4);
        if (wms_SetZNT_info(id, &z) != 1) ++failures;
        if (wms_SetMediaStatus(id, static_cast<int>(ops)) != 1) ++failures;
        FwInfo fw{};
        if (wms_SetFW_info(id, &fw) != 1) ++failures;
        // A restarted daemon: the segment goes and comes back.
        if (ops % 1000 == 0) {
          wms_final(id);
          id = wms_Init();
        }
      } else {
        ZntInfo z;
        char code[5] = {};
        char uip;
        if (wms_GetZNT_info(wms_Init(), &z) != 1) ++failures;
        if (omget_wms_logincode(code) != 1) ++failures;
        if (omget_wms_uipstatus(&uip) != 1) ++failures;
        const int status = GetConnectionStatus();
        if (status != 0 && status != 1) ++failures;
        if (GetConnectionUsers() > 128) ++failures;
        if (i % 2 && omset_wms_logincode("4321") != 1) ++failures;
        omget_wms_supervisor();
      }
    }
    report = std::to_string(ops) + ' ' + std::to_string(failures);
    return 0;
  });
  long ops = 0, failures = 0;
  for (const auto &k : kids) {
    ASSERT_EQ(k.status, 0) << "a process crashed";
    long o = 0, f = 0;
    sscanf(k.report.c_str(), "%ld %ld", &o, &f);
    ops += o, failures += f;
  }
  stress::Figures("stress shared block: 1 writer and " + std::to_string(kReaders) + " readers, " +
                  std::to_string(ops) + " rounds, " + std::to_string(failures) +
                  " failed accesses (segment removed meanwhile)");
  EXPECT_GT(ops, 0);
  const int id = wms_Init();
  EXPECT_EQ(wms_final(id), 1);
  shmctl(zero, IPC_RMID, nullptr);
}

}  // namespace
