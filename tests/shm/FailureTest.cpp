// The failure codes of both families, each obtained from the system for
// real: a segment id that does not exist, a process that may not pin
// memory, and one that may pin but not attach for writing.
#include <sys/shm.h>

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <regex>
#include <sys/wait.h>
#include <functional>
#include <string>

#include "ShmFixture.h"
#include "support/Capture.h"

namespace shmtest {
namespace {

// One call under test with the codes it must return; the id is passed in so that the same row
// serves good and dead segments.
struct Accessor {
  const char *name;
  std::function<int(int id)> call;
  int status_code;  // status check failed
  int lock_code;    // lock (or attach) failed
  // Text the call puts on stderr before the failure report; IsReport needs it to match the whole
  // output.
  std::string lead = "";
};

ZntInfo g_znt;
BsInfo g_bs;
FwInfo g_fw;
unsigned char g_playback[256];

// The order matters: AttachFailureUndoesTheLock picks rows 0 and 11 by position, one for each lock
// code. Both have an empty lead, so that test passes none.
const Accessor kAccessors[] = {
    {"SetMediaStatus", [](int id) { return wms_SetMediaStatus(id, 1); }, 255, 254},
    {"SetMediaType", [](int id) { return wms_SetMediaType(id, 1); }, 255, 254},
    {"SetMediaTime", [](int id) { return wms_SetMediaTime(id, 1, 2, 2); }, 255, 254},
    {"SetMediaVolume", [](int id) { return wms_SetMediaVolume(id, 1); }, 255, 254},
    {"GetPlayBackInfo", [](int id) { return wms_GetPlayBackInfo(id, g_playback); }, 255, 254},
    {"SetZNT_info", [](int id) { return wms_SetZNT_info(id, &g_znt); }, 255, 254},
    {"GetZNT_info", [](int id) { return wms_GetZNT_info(id, &g_znt); }, 255, 254},
    {"SetBS_info", [](int id) { return wms_bs_SetBS_info(id, &g_bs); }, 255, 254},
    {"GetBS_info", [](int id) { return wms_bs_GetBS_info(id, &g_bs); }, 255, 254, "start get BS_INFO\n"},
    {"SetFW_info", [](int id) { return wms_SetFW_info(id, &g_fw); }, 255, 254},
    {"GetFW_info", [](int id) { return wms_GetFW_info(id, &g_fw); }, 255, 254, "start get BS_INFO\n"},
    {"SetSupervisor", [](int id) { return wms_SetSupervisor(id, 7); }, -1, -2},
};

TEST_F(ShmTest, NonexistentIdFailsAtStatusCheck) {
  // A segment made and removed at once yields an id that the system did hand out but that no
  // longer exists. Nothing is attached to it, so the removal takes effect immediately.
  const int dead = shmget(IPC_PRIVATE, 4096, 0600);
  ASSERT_GE(dead, 0);
  ASSERT_EQ(0, shmctl(dead, IPC_RMID, nullptr));
  for (const int id : {dead, -1}) {
    for (const auto &a : kAccessors) {
      SCOPED_TRACE(std::string(a.name) + " id " + std::to_string(id));
      g_znt = ZntInfo{};
      // A marker: a getter that copied anything in spite of the failed check would overwrite the
      // 42.
      g_znt.user_count = 42;
      int rc = 0;
      const auto o = omtest::Capture([&] { rc = a.call(id); });
      EXPECT_EQ(a.status_code, rc);
      EXPECT_EQ("Check status fail\n", o.out);
      EXPECT_TRUE(IsReport(o.err, "shmctl", "Invalid argument", a.lead));
      EXPECT_EQ(42, g_znt.user_count) << "nothing copied";
    }
  }
}

TEST_F(ShmTest, ProcessThatMayNotPinGetsLockFailAndBlockStaysUnchanged) {
  const Bytes before = Pattern(OM_WMS_SHM_SIZE, 5);
  SetRaw(before);
  for (const auto &a : kAccessors) {
    SCOPED_TRACE(a.name);
    // The right is given up in a child, because the test process still needs it for the following
    // rows and tests.
    const auto o = omtest::RunInChild([&] {
      if (!DropLockRight()) return 77;
      // An exit status holds eight bits, so -2 arrives as 254. The expected code is masked the
      // same way below.
      return a.call(id_) & 0xFF;
    });
    ASSERT_NE(77, o.status) << "could not drop the right to pin memory";
    EXPECT_EQ(a.lock_code & 0xFF, o.status);
    EXPECT_EQ("LOCK fail\n", o.out);
    EXPECT_TRUE(IsReport(o.err, "shmctl", "Operation not permitted", a.lead));
  }
  EXPECT_EQ(before, Raw());
}

TEST_F(ShmTest, AttachFailureUndoesTheLock) {
  const Bytes before = Pattern(OM_WMS_SHM_SIZE, 6);
  SetRaw(before);
  for (const auto &a : {kAccessors[0], kAccessors[11]}) {
    SCOPED_TRACE(a.name);
    const auto o = omtest::RunInChild([&] {
      // The child keeps the right to pin but is no longer the segment's owner, so the lock
      // succeeds and the attach for writing is what gets refused.
      if (!BecomeNobodyKeepingLock()) return 77;
      return a.call(id_) & 0xFF;
    });
    if (o.status == 77) GTEST_SKIP() << "cannot become nobody here (user namespace maps only root)";
    EXPECT_EQ(a.lock_code & 0xFF, o.status);
    EXPECT_EQ("Attach fail\n", o.out);
    EXPECT_TRUE(IsReport(o.err, "shmat", "Permission denied"));
    // The pinned flag belongs to the segment and outlives the child, so a lock left behind would
    // still show here.
    EXPECT_EQ(0u, ModeBits() & SHM_LOCKED) << "lock not undone";
  }
  EXPECT_EQ(before, Raw());
}

// 0644 lets nobody neither open nor create key 1234: the wrappers answer errno.
TEST_F(ShmTest, WrappersReturnErrnoWhenTheSegmentCannotBeFound) {
  // These calls take no id and look the segment up themselves, so they fail before any status
  // check and none of the messages of the id family appear on stdout.
  const std::function<int()> wrappers[] = {
      [] { return omset_player_status(1); },
      [] { return omset_wms_logincode("1234"); },
      [] { return omset_wms_supervisor(1); },
      [] { return omget_wms_supervisor(); },
  };
  for (const auto &w : wrappers) {
    const auto o = omtest::RunInChild([&] {
      // A child that is still uid 0 could open the segment, and the refusal would not occur.
      if (!DropLockRight() || getuid() == 0) return 77;
      return w();
    });
    if (o.status == 77) GTEST_SKIP() << "cannot become nobody here";
    // The errno comes through unmasked since EACCES is small enough for an exit status.
    EXPECT_EQ(EACCES, o.status);
    EXPECT_EQ("get shm fail, try to create an shm: Permission denied\n"
              "init share memory fail, shmget: Permission denied\n",
              o.err);
    EXPECT_EQ("", o.out);
  }
}

// Runs `fn` in a child whose standard output (fully buffered, as a pipe
// makes it) and standard error are one pipe, as when a page program's two
// streams go to the same place; returns what came out, in order.
std::string Merged(const std::function<void()> &fn) {
  std::fflush(nullptr);
  int p[2];
  if (pipe(p) != 0) return "pipe failed";
  const pid_t pid = fork();
  if (pid == 0) {
    close(p[0]);
    dup2(p[1], 1);
    dup2(p[1], 2);
    close(p[1]);
    std::setvbuf(stdout, nullptr, _IOFBF, BUFSIZ);
    fn();
    std::fflush(nullptr);
    _exit(0);
  }
  close(p[1]);
  std::string out;
  char buf[512];
  for (ssize_t n; (n = read(p[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
  close(p[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return out;
}

// The report's three outputs keep their order on one stream: the head on
// standard error, the message on standard output, the system error.
TEST_F(ShmTest, ReportKeepsItsOrderOnOneStream) {
  static const std::regex report(R"(\[\[wms_info\]\]<<ERR: wms_shm [0-9]+>>Check status fail\nshmctl: Invalid argument\n)");
  for (const auto &a : kAccessors) {
    SCOPED_TRACE(a.name);
    const std::string out = Merged([&] { a.call(-1); });
    ASSERT_EQ(out.compare(0, a.lead.size(), a.lead), 0) << out;
    EXPECT_TRUE(std::regex_match(out.substr(a.lead.size()), report)) << out;
  }
  SCOPED_TRACE("wms_final");
  const std::string out = Merged([] { wms_final(-1); });
  EXPECT_TRUE(std::regex_match(out, report)) << out;
}

}  // namespace
}  // namespace shmtest
