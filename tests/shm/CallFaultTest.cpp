// Failure rows of the shared segment that only a failing system call
// reaches (the unlock and the detach after the copy, a refused removal, a
// segment that cannot be got), each failed through the host's call table.
#include <cerrno>
#include <fcntl.h>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <sys/shm.h>
#include <unistd.h>

#include "OmCgiHost.h"
#include "ShmFixture.h"
#include "support/CallFaults.h"
#include "support/Capture.h"

namespace shmtest {
namespace {

using omtest::FailCall;

ZntInfo g_znt;
BsInfo g_bs;
FwInfo g_fw;
unsigned char g_playback[256];

struct Accessor {
  const char *name;
  std::function<int(int id)> call;
  int unlock_code;
  bool writes;  // a setter changes the block; a getter fills its buffer
  std::string lead = "";
};

const Accessor kAccessors[] = {
    {"SetMediaStatus", [](int id) { return wms_SetMediaStatus(id, 1); }, 254, true},
    {"SetMediaType", [](int id) { return wms_SetMediaType(id, 1); }, 255, true},  // its own code
    {"SetMediaTime", [](int id) { return wms_SetMediaTime(id, 1, 2, 2); }, 254, true},
    {"SetMediaVolume", [](int id) { return wms_SetMediaVolume(id, 1); }, 254, true},
    {"GetPlayBackInfo", [](int id) { return wms_GetPlayBackInfo(id, g_playback); }, 254, false},
    {"SetZNT_info", [](int id) { return wms_SetZNT_info(id, &g_znt); }, 254, true},
    {"GetZNT_info", [](int id) { return wms_GetZNT_info(id, &g_znt); }, 254, false},
    {"SetBS_info", [](int id) { return wms_bs_SetBS_info(id, &g_bs); }, 254, true},
    {"GetBS_info", [](int id) { return wms_bs_GetBS_info(id, &g_bs); }, 254, false, "start get BS_INFO\n"},
    {"SetFW_info", [](int id) { return wms_SetFW_info(id, &g_fw); }, 254, true},
    {"GetFW_info", [](int id) { return wms_GetFW_info(id, &g_fw); }, 254, false, "start get BS_INFO\n"},
    {"SetSupervisor", [](int id) { return wms_SetSupervisor(id, 7); }, -2, true},
};

bool BuffersFilled() {
  auto any = [](const void *p, std::size_t n) {
    const auto *b = static_cast<const unsigned char *>(p);
    for (std::size_t i = 0; i < n; ++i)
      if (b[i] != 0) return true;
    return false;
  };
  return any(g_playback, sizeof g_playback) || any(&g_znt, sizeof g_znt) || any(&g_bs, sizeof g_bs) ||
         any(&g_fw, sizeof g_fw);
}

struct Step {
  const char *step;
  int call;
  unsigned long nth;  // IPC_STAT, SHM_LOCK, SHM_UNLOCK are shmctl's 1, 2, 3
  int err;
  const char *message;
  const char *prefix;
  const char *text;
};

class ShmCallFaults : public ShmTest {
 protected:
  void TearDown() override {
    OmHostClearCallFaults();
    ShmTest::TearDown();
  }
};

// After the copy: the unlock's failure returns the family's unlock code at
// once, the detach's failure 0; either way the copy has taken place.
TEST_F(ShmCallFaults, UnlockAndDetachFailAfterTheCopy) {
  const Step steps[] = {
      {"unlock", OMHOST_CALL_SHMCTL, 3, EINVAL, "UnLock fail\n", "shmctl", "Invalid argument"},
      {"detach", OMHOST_CALL_SHMDT, 1, EINVAL, "Detach fail\n", "shmdt", "Invalid argument"},
  };
  for (const Step &s : steps) {
    for (const Accessor &a : kAccessors) {
      SCOPED_TRACE(std::string(s.step) + " " + a.name);
      const Bytes before = Pattern(OM_WMS_SHM_SIZE, 7);
      SetRaw(before);
      g_znt = ZntInfo{};
      g_bs = BsInfo{};
      g_fw = FwInfo{};
      std::memset(g_playback, 0, sizeof g_playback);
      int rc = 0, err = 0;
      omtest::Output o;
      {
        FailCall fail(s.call, s.nth, s.err);
        o = omtest::Capture([&] {
          rc = a.call(id_);
          err = errno;
        });
      }
      EXPECT_EQ(rc, s.call == OMHOST_CALL_SHMDT ? 0 : a.unlock_code);
      EXPECT_EQ(err, s.err);
      EXPECT_EQ(o.out, s.message);
      EXPECT_TRUE(IsReport(o.err, s.prefix, s.text, a.lead));
      if (a.writes)
        EXPECT_NE(Raw(), before) << "the copy took place";
      else
        EXPECT_TRUE(BuffersFilled()) << "the copy took place";
    }
  }
}

// The process-copy operation that passes a failure on: a failed detach.
TEST_F(ShmCallFaults, MediaFrameAnswers255WhenTheDetachFails) {
  int rc = 0;
  omtest::Output o;
  {
    FailCall fail(OMHOST_CALL_SHMDT, 1, EINVAL);
    o = omtest::Capture([&] { rc = wms_znt_set_media_frame(id_, "x"); });
  }
  EXPECT_EQ(rc, 255);
  EXPECT_EQ(o.out, "Detach fail\n");
  EXPECT_TRUE(IsReport(o.err, "shmdt", "Invalid argument"));
}

struct FinalRow {
  const char *row;
  unsigned long nth;  // IPC_STAT 1, IPC_RMID 2
  int err;
  int result;
  const char *message;
  const char *text;
};

TEST_F(ShmCallFaults, FinalRefusedOrUnchecked) {
  const FinalRow rows[] = {
      {"removal refused", 2, EPERM, 0, "Destroy Server fail\n", "Operation not permitted"},
      {"status query fails", 1, EACCES, 255, "Check status fail\n", "Permission denied"},
  };
  for (const FinalRow &r : rows) {
    SCOPED_TRACE(r.row);
    int rc = 0, err = 0;
    omtest::Output o;
    {
      FailCall fail(OMHOST_CALL_SHMCTL, r.nth, r.err);
      o = omtest::Capture([&] {
        rc = wms_final(id_);
        err = errno;
      });
    }
    EXPECT_EQ(rc, r.result);
    EXPECT_EQ(err, r.err);
    EXPECT_EQ(o.out, r.message);
    EXPECT_TRUE(IsReport(o.err, "shmctl", r.text));
    struct shmid_ds ds {};
    EXPECT_EQ(shmctl(id_, IPC_STAT, &ds), 0) << "the segment is not marked for removal";
    EXPECT_EQ(ds.shm_perm.mode & SHM_DEST, 0u);
  }
}

// A segment that can be neither found nor created: wms_Init reports both
// steps and answers -1; the wrappers answer its errno.
TEST_F(ShmCallFaults, SegmentThatCannotBeGot) {
  const std::function<int()> calls[] = {
      [] { return wms_Init(); },
      [] { return omset_player_status(1); },
      [] { return omset_player_mediatype(2); },
      [] { return omset_wms_supervisor(1); },
      [] { return omget_wms_supervisor(); },
  };
  for (std::size_t i = 0; i < std::size(calls); ++i) {
    SCOPED_TRACE(i);
    int rc = 0;
    omtest::Output o;
    {
      FailCall fail(OMHOST_CALL_SHMGET, 1, EACCES, 2);
      o = omtest::Capture([&] { rc = calls[i](); });
    }
    EXPECT_EQ(rc, i == 0 ? -1 : EACCES);
    EXPECT_EQ(o.err,
              "get shm fail, try to create an shm: Permission denied\n"
              "init share memory fail, shmget: Permission denied\n");
    EXPECT_EQ(o.out, "");
  }
}

// The same with a standard error that cannot be written (a full device):
// the report's failed write sets errno, which must not replace the errno
// the wrappers answer.
TEST_F(ShmCallFaults, SegmentThatCannotBeGotWithStandardErrorFull) {
  const int full = open("/dev/full", O_WRONLY);
  if (full < 0) GTEST_SKIP() << "SKIPPED: no /dev/full";
  int rc = 0;
  {
    FailCall fail(OMHOST_CALL_SHMGET, 1, EACCES, 2);
    std::fflush(stderr);
    const int saved = dup(2);
    ASSERT_GE(saved, 0);
    ASSERT_EQ(dup2(full, 2), 2);
    rc = omset_player_status(1);
    dup2(saved, 2);
    close(saved);
  }
  close(full);
  EXPECT_EQ(rc, EACCES);
}

}  // namespace
}  // namespace shmtest
