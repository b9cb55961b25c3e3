// Finding, creating and removing the segment.
#include <sys/shm.h>

#include <cerrno>

#include "ShmFixture.h"
#include "support/Capture.h"

namespace shmtest {
namespace {

TEST_F(ShmTest, FirstInitCreatesZeroFilledSegmentNextOneFindsItSilently) {
  // Removes the segment made by SetUp, so that the next wms_Init has to create one.
  ASSERT_EQ(0, shmctl(id_, IPC_RMID, nullptr));
  int created = -1;
  auto o = omtest::Capture([&] { created = wms_Init(); });
  // Set before the assertions, because Raw() reads through id_ and TearDown removes by it.
  id_ = created;
  ASSERT_GE(created, 0);
  EXPECT_EQ("get shm fail, try to create an shm: No such file or directory\n", o.err);
  EXPECT_EQ("", o.out);

  shmid_ds ds{};
  ASSERT_EQ(0, shmctl(created, IPC_STAT, &ds));
  EXPECT_EQ(static_cast<size_t>(OM_WMS_SHM_SIZE), ds.shm_segsz);
  // The mask drops the status bits that the kernel keeps above the nine permission bits.
  EXPECT_EQ(0644u, ds.shm_perm.mode & 0777);
  EXPECT_EQ(Bytes(OM_WMS_SHM_SIZE, 0), Raw());

  int again = -1;
  o = omtest::Capture([&] { again = wms_Init(); });
  EXPECT_EQ(created, again);
  EXPECT_EQ("", o.err + o.out);
}

TEST_F(ShmTest, FinalRemovesOnlyARealSegment) {
  int rc = -1;
  auto o = omtest::Capture([&] { rc = wms_final(0); });
  EXPECT_EQ(0, rc);
  EXPECT_EQ("", o.err + o.out);
  // With size 0 and no IPC_CREAT this just looks the key up, so it cannot bring back a removed
  // segment.
  EXPECT_EQ(id_, shmget(OM_WMS_SHM_KEY, 0, 0));

  o = omtest::Capture([&] { rc = wms_final(id_); });
  EXPECT_EQ(1, rc);
  EXPECT_EQ("", o.err + o.out);
  EXPECT_EQ(-1, shmget(OM_WMS_SHM_KEY, 0, 0));

  // The id is now stale, so shmctl fails with EINVAL and the result is 255 instead of 0 or 1.
  o = omtest::Capture([&] { rc = wms_final(id_); });
  EXPECT_EQ(255, rc);
  EXPECT_EQ("Check status fail\n", o.out);
  EXPECT_TRUE(IsReport(o.err, "shmctl", "Invalid argument"));
  // Leaves TearDown nothing to remove.
  id_ = -1;
}

}  // namespace
}  // namespace shmtest
