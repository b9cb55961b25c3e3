// A segment under key 1234 that is not the 13148-byte block: the accessors
// must not read or write past its end.
#include <gtest/gtest.h>

#include <cstring>
#include <sys/ipc.h>
#include <sys/shm.h>

#include "OmCgi.h"
#include "hostile/HostileSupport.h"

namespace {

using hostile::Bounded;

TEST(HostileSegment, TooSmallSegmentIsRefusedAtTheStatusCheck) {
  // IPC_EXCL makes the creation fail if the key is already taken, so the test never works on, or
  // later removes, a segment it did not make.
  const int id = shmget(OM_WMS_SHM_KEY, 100, IPC_CREAT | IPC_EXCL | 0644);
  ASSERT_GE(id, 0) << "another segment with key 1234 in this namespace";
  const auto r = Bounded(10, [&] {
    // Each step has its own exit code, so the status of the child names the first accessor that
    // did not refuse.
    if (wms_Init() != id) return 10;
    static ZntInfo info;
    if (wms_GetZNT_info(id, &info) != 255) return 11;
    if (wms_SetZNT_info(id, &info) != 255) return 12;
    if (wms_SetSupervisor(id, 255) != -1) return 13;
    if (wms_SetMediaStatus(id, 1) != 255) return 14;
    FwInfo fw{};
    if (wms_SetFW_info(id, &fw) != 255) return 15;
    // The results of these three are not looked at: they only have to return, since a crash would
    // change the exit status.
    omset_wms_logincode("1234");
    omget_wms_supervisor();
    GetConnectionStatus();
    return 0;
  });
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Check status fail\n"), std::string::npos);
  // The 100 bytes that do exist were not written either.
  void *at = shmat(id, nullptr, SHM_RDONLY);
  ASSERT_NE(at, reinterpret_cast<void *>(-1));
  // A new System V segment is filled with zeros, so any other byte here was written by the child.
  EXPECT_EQ(std::memcmp(at, std::string(100, '\0').data(), 100), 0);
  shmdt(at);
  // A segment outlives the processes that used it; left behind, it would make the next IPC_EXCL
  // creation fail.
  shmctl(id, IPC_RMID, nullptr);
}

TEST(HostileSegment, LargerSegmentIsUsedAsTheBlock) {
  const int id = shmget(OM_WMS_SHM_KEY, 20000, IPC_CREAT | IPC_EXCL | 0644);
  ASSERT_GE(id, 0);
  const auto r = Bounded(10, [&] {
    // The value is set through the id but read back by a call that takes none, so both must reach
    // the same block.
    if (wms_SetSupervisor(id, 255) != 1) return 10;
    return omget_wms_supervisor() == 255 ? 0 : 11;
  });
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  shmctl(id, IPC_RMID, nullptr);
}

}  // namespace
