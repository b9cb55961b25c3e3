// Files at slot paths that are not the library's own, and locks that
// another process keeps: no session call waits for such a file, trusts it
// or removes it, and every wait for a lock of the library's own files
// ends after the bound with EAGAIN, having changed nothing.
#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "OmCgiHost.h"
#include "SessionFixture.h"
#include "support/CallFaults.h"

namespace sessiontest {
namespace {

using omtest::CallCounter;
using omtest::ReadFile;

constexpr const char *kSid = "AbCdEfGhIjKlMnOp";

// A lock of its own open file over the whole file, as another process
// would hold it; released at the end of the scope.
class HeldLock {
 public:
  HeldLock(const std::string &path, short type) : fd_(open(path.c_str(), O_RDWR | O_CREAT, 0600)) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    EXPECT_GE(fd_, 0) << path;
    EXPECT_EQ(fcntl(fd_, F_OFD_SETLK, &fl), 0) << path;
  }
  ~HeldLock() { close(fd_); }
  HeldLock(const HeldLock &) = delete;
  HeldLock &operator=(const HeldLock &) = delete;

 private:
  int fd_;
};

class ForeignSlotTest : public SessionTest {
 protected:
  void TearDown() override {
    OmHostSetLockWait(2000);
    SessionTest::TearDown();
  }
};

struct Foreign {
  const char *what;
  std::function<void(const std::string &slot, const std::string &root)> make;
};

// Each file holds bob's whole record, expired under the clean-up's limit
// but not under nothing: it would be a match, a refresh, a removal, if it
// were trusted. Another process holds its lock; nobody waits for it.
void CheckLeftAlone(const std::string &slot, const std::function<std::string()> &bytes) {
  const std::string before = bytes();
  CallCounter pauses(OMHOST_CALL_NANOSLEEP);
  EXPECT_EQ(start_session(kSid), -1);
  EXPECT_EQ(kill_session(kSid), 0);
  EXPECT_EQ(clean_session_file(), 0);
  // A login does not take it for its own: a new session in slot 2.
  char sid[OM_SESSION_ID_LEN + 1] = {};
  EXPECT_EQ(set_session("admin", "bob", sid), 2);
  EXPECT_STRNE(sid, kSid);
  EXPECT_EQ(pauses.made(), 0u) << "waited for a lock on a file that is not the library's";
  EXPECT_EQ(bytes(), before);
  EXPECT_TRUE(omtest::Exists(slot));
}

TEST_F(ForeignSlotTest, NeverWaitedForTrustedOrRemoved) {
  const Foreign rows[] = {
      {"writable by others", [](const std::string &s, const std::string &) { ASSERT_EQ(chmod(s.c_str(), 0666), 0); }},
      {"writable by the group", [](const std::string &s, const std::string &) { ASSERT_EQ(chmod(s.c_str(), 0620), 0); }},
      {"a second name", [](const std::string &s, const std::string &root) {
         ASSERT_EQ(link(s.c_str(), (root + "/elsewhere").c_str()), 0);
       }},
  };
  for (const Foreign &r : rows) {
    SCOPED_TRACE(r.what);
    for (int n = 1; n <= OM_SESSION_SLOTS; ++n) unlink(SlotFile(n).c_str());
    unlink(P("/elsewhere").c_str());
    Plant(1, "admin", "bob", kAddr, kT0 - kAdminLimit - 1, kSid);
    r.make(SlotFile(1), sandbox_.root());
    HeldLock lock(SlotFile(1), F_WRLCK);
    CheckLeftAlone(SlotFile(1), [&] { return ReadFile(SlotFile(1)); });
  }
}

TEST_F(ForeignSlotTest, AnotherUsersFileIsNoSlot) {
  if (geteuid() != 0) GTEST_SKIP() << "SKIPPED: giving a file to another user needs root";
  Plant(1, "admin", "bob", kAddr, kT0 - kAdminLimit - 1, kSid);
  ASSERT_EQ(chown(SlotFile(1).c_str(), 4242, 4242), 0);
  HeldLock lock(SlotFile(1), F_WRLCK);
  CheckLeftAlone(SlotFile(1), [&] { return ReadFile(SlotFile(1)); });
}

struct Waiting {
  const char *what;
  const char *held;  // the file whose lock another process keeps
  short type;
  std::function<int()> call;
  int result;
};

// The library's own slot file, and the lock of the slot names, held by a
// process that does not let go: each call gives up after the bound with
// EAGAIN and leaves the slots as they were.
TEST_F(ForeignSlotTest, EveryLockWaitEndsAtTheBound) {
  OmHostSetLockWait(30);
  const Waiting rows[] = {
      {"check, slot locked", "/var/log/session01", F_WRLCK, [] { return start_session(kSid); }, -1},
      {"logout, slot locked", "/var/log/session01", F_WRLCK, [] { return kill_session(kSid); }, -1},
      {"logout, names locked", "/var/log/session.lock", F_WRLCK, [] { return kill_session(kSid); }, -1},
      {"repeated login, slot locked", "/var/log/session01", F_WRLCK, [] {
         char sid[OM_SESSION_ID_LEN + 1];
         return set_session("admin", "bob", sid);
       }, -1},
      {"repeated login, slot read", "/var/log/session01", F_RDLCK, [] {
         char sid[OM_SESSION_ID_LEN + 1];
         return set_session("admin", "bob", sid);
       }, -1},
      {"new login, names locked", "/var/log/session.lock", F_WRLCK, [] {
         char sid[OM_SESSION_ID_LEN + 1];
         return set_session("trainer", "tom", sid);
       }, -1},
      {"clean-up, names locked", "/var/log/session.lock", F_WRLCK, [] { return clean_session_file(); }, -1},
  };
  for (const Waiting &r : rows) {
    SCOPED_TRACE(r.what);
    for (int n = 1; n <= OM_SESSION_SLOTS; ++n) unlink(SlotFile(n).c_str());
    Plant(1, "admin", "bob", kAddr, kT0, kSid);
    Plant(2, "trainer", "eve", "10.0.0.5", kT0 - kAdminLimit - 1, "EveEveEveEveEve1");
    const std::string one = ReadFile(SlotFile(1)), two = ReadFile(SlotFile(2));
    int rc = 0, err = 0;
    {
      HeldLock lock(P(r.held), r.type);
      CallCounter pauses(OMHOST_CALL_NANOSLEEP);
      rc = r.call();
      err = errno;
      EXPECT_GT(pauses.made(), 0u) << "gave up without waiting";
    }
    EXPECT_EQ(rc, r.result);
    EXPECT_EQ(err, EAGAIN);
    EXPECT_EQ(ReadFile(SlotFile(1)), one);
    EXPECT_EQ(ReadFile(SlotFile(2)), two);
    EXPECT_EQ(TakenCount(), 2);
    // Let go, the same call works.
    EXPECT_NE(r.call(), -1);
  }
}

}  // namespace
}  // namespace sessiontest
