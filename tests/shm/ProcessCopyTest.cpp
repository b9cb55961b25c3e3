// Operations that change one field of zntinfo and write the record back.
#include <cstring>
#include <string>

#include "ShmFixture.h"
#include "support/Capture.h"

namespace shmtest {
namespace {

// A test reads the stored record through Block() and compares it with zntinfo, the copy this
// process holds and the setters work from.
class ProcessCopyTest : public ShmTest {
 protected:
  void SetUp() override {
    ShmTest::SetUp();
    // zntinfo outlives a test, and a setter writes the whole of it back, so values left by one
    // test would otherwise land in the next test's fresh segment.
    std::memset(&zntinfo, 0, sizeof zntinfo);
  }
  ZntInfo Block() {
    ZntInfo z;
    EXPECT_EQ(1, wms_GetZNT_info(id_, &z));
    return z;
  }
};

TEST_F(ProcessCopyTest, TextsAreCutToTheirFieldAndTerminated) {
  // These two values are set in the process copy alone. Finding them in the segment later shows
  // that the whole record was written, and that the long texts did not run into them.
  zntinfo.user_count = 0x01020304;
  zntinfo.users[0].name[0] = 'u';
  // Of the 20 letters the first 14, A to N, come back; of "XYZ" just the X.
  EXPECT_EQ(1, wms_znt_set_model_name(id_, "ABCDEFGHIJKLMNOPQRST"));
  EXPECT_EQ(1, wms_znt_set_media_frame(id_, "XYZ"));
  const ZntInfo z = Block();
  EXPECT_EQ(0, std::memcmp(&z, &zntinfo, sizeof z));
  EXPECT_EQ(std::string("ABCDEFGHIJKLMN"), z.model_name);
  EXPECT_EQ(0x01020304, z.user_count);
  EXPECT_EQ(std::string("X"), z.media_frame);
  EXPECT_EQ('u', z.users[0].name[0]);

  // A shorter text after a longer one must end at its own terminator, with no old letters behind
  // it.
  EXPECT_EQ(1, wms_znt_set_model_name(id_, "ab"));
  EXPECT_EQ(std::string("ab"), Block().model_name);
}

TEST_F(ProcessCopyTest, NumbersGoToTheirFields) {
  EXPECT_EQ(1, wms_znt_set_sysver(id_, 0x0A0B0C0D));
  EXPECT_EQ(1, wms_znt_set_framebuf(id_, -7));
  EXPECT_EQ(1, wms_znt_set_user_count(id_, 3));
  const ZntInfo z = Block();
  EXPECT_EQ(0x0A0B0C0D, z.sysver);
  EXPECT_EQ(-7, z.framebuf);
  EXPECT_EQ(3, z.user_count);
}

TEST_F(ProcessCopyTest, UserTableNeedsACountFrom1To32AndIsCopiedWhole) {
  ZntUser table[OM_ZNT_USER_COUNT] = {};
  for (int i = 0; i < OM_ZNT_USER_COUNT; ++i) table[i].state = i + 1;
  // 0 and 33 lie just outside the range. The refusal must come before both the process copy and
  // the segment are touched.
  for (const unsigned count : {0u, 33u}) {
    SCOPED_TRACE(count);
    EXPECT_EQ(255, wms_znt_set_user(id_, table, count));
    EXPECT_EQ(0, zntinfo.users[0].state);
    EXPECT_EQ(Bytes(OM_WMS_SHM_SIZE, 0), Raw()) << "nothing written";
  }
  for (const unsigned count : {1u, 32u}) {
    SCOPED_TRACE(count);
    // Without this, rows copied for count 1 would still be there to satisfy the check for count
    // 32.
    std::memset(&zntinfo, 0, sizeof zntinfo);
    EXPECT_EQ(1, wms_znt_set_user(id_, table, count));
    const ZntInfo z = Block();
    // The full table is compared even for count 1, so rows beyond the count must arrive too.
    EXPECT_EQ(0, std::memcmp(z.users, table, sizeof table));
  }
}

// The record goes back whole: another process's newer field is lost.
TEST_F(ProcessCopyTest, WriteBackOverwritesFieldsChangedMeanwhile) {
  // The copy must be taken before the child stores its login code, or it would already hold the
  // new one.
  ASSERT_EQ(1, wms_GetZNT_info(id_, &zntinfo));
  ASSERT_EQ(1, omtest::RunInChild([] { return omset_wms_logincode("9876"); }).status);
  EXPECT_EQ(1, wms_znt_set_sysver(id_, 2));
  const ZntInfo z = Block();
  // The child's "9876" is gone: setting sysver wrote back the zero bytes read earlier.
  EXPECT_EQ(0, std::memcmp(z.logincode, "\0\0\0\0", 4));
  EXPECT_EQ(2, z.sysver);
}

TEST_F(ProcessCopyTest, MediaFramePassesOnlyAFailedDetachOn) {
  int rc = 0;
  const auto o = omtest::Capture([&] { rc = wms_znt_set_media_frame(-1, "a"); });
  EXPECT_EQ(1, rc) << "a failed status check still gives 1";
  EXPECT_EQ("Check status fail\n", o.out);
  EXPECT_EQ(std::string("a"), zntinfo.media_frame);
}

}  // namespace
}  // namespace shmtest
