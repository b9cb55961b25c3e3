// Writes that fail: a file-size limit (EFBIG, after a part of the record
// went in) and a full folder (ENOSPC). A refresh that cannot be written
// fails and leaves the old record; a login that cannot be written fails
// and leaves no slot taken.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

#include "OmCgiHost.h"
#include "SessionFixture.h"

namespace sessiontest {
namespace {

using omtest::ReadFile;

constexpr int kSkipped = 77;

struct Op {
  const char *what;
  std::function<int(const std::string &sid)> call;
};

// The calls that write a slot file, each with the result that reports a
// failure (-1 for all of them). The logins report -1 with sid_out untouched.
int LoginAs(const char *role, const char *user, const std::string &want) {
  char out[17] = {};
  const int r = set_session(role, user, out);
  if (r == -1 && out[0] != '\0') return -9;
  if (r > 0 && !want.empty() && want != out) return -8;
  return r;
}
const Op kOps[] = {
    {"check", [](const std::string &sid) { return start_session(sid.c_str()); }},
    {"login again", [](const std::string &sid) { return LoginAs("admin", "bob", sid); }},
    {"new login", [](const std::string &) { return LoginAs("trainer", "tom", ""); }},
    {"new login without unnamed files",
     [](const std::string &) {
       OmHostSetUnnamedFiles(0);
       return LoginAs("trainer", "tom", "");
     }},
};

class WriteFailureTest : public SessionTest {
 protected:
  int Entries() const {
    int n = 0;
    for (const auto &e : std::filesystem::directory_iterator(P("/var/log"))) n += e.path().filename() != "filler" && e.path().filename() != "session.lock";
    return n;
  }
};

TEST_F(WriteFailureTest, FileSizeLimitFailsTheWriteAndKeepsTheOldRecord) {
  std::string sid;
  ASSERT_EQ(Login("admin", "bob", &sid), 1);
  const std::string before = ReadFile(SlotFile(1));
  // 0: nothing goes in; the others stop the record part way, the last one
  // just before its final byte (the new stamp is in by then).
  for (const rlim_t limit : {rlim_t{0}, rlim_t{1}, rlim_t{30}, rlim_t{before.size() - 1}}) {
    for (const Op &op : kOps) {
      const omtest::Output o = omtest::RunInChild([&] {
        std::signal(SIGXFSZ, SIG_IGN);  // else the limit kills the page
        const rlimit rl{limit, limit};
        if (setrlimit(RLIMIT_FSIZE, &rl) != 0) return 99;
        At(kT0 + 10);
        return op.call(sid) & 0xff;
      });
      EXPECT_EQ(o.status, 255) << op.what << ", limit " << limit;
      EXPECT_EQ(o.out, "") << op.what;
      EXPECT_EQ(ReadFile(SlotFile(1)), before) << op.what << ", limit " << limit;
      EXPECT_EQ(Entries(), 1) << op.what << ", limit " << limit;
    }
  }
  At(kT0 + 10);
  EXPECT_EQ(start_session(sid.c_str()), OM_SESSION_ADMIN);
}

// A private mount namespace in which a tmpfs can be put over the sandbox's
// /var/log: as root, or as the root of a new user namespace.
bool PrivateMounts() {
  if (unshare(CLONE_NEWNS) != 0) {
    const uid_t uid = getuid();
    const gid_t gid = getgid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
    omtest::WriteFile("/proc/self/setgroups", "deny");
    omtest::WriteFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1");
    omtest::WriteFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
  }
  // (Source and type are not looked at for a change of propagation.)
  return mount("none", "/", "none", MS_REC | MS_PRIVATE, nullptr) == 0;
}

// Fills the folder with one file until a write fails with ENOSPC (blocks)
// or with empty files until a creation does (inodes).
bool Fill(const std::string &dir, bool inodes) {
  if (inodes) {
    for (int i = 0; i < 100000; ++i) {
      const int fd = open((dir + "/f" + std::to_string(i)).c_str(), O_CREAT | O_EXCL | O_WRONLY, 0600);
      if (fd < 0) return errno == ENOSPC;
      close(fd);
    }
    return false;
  }
  const int fd = open((dir + "/filler").c_str(), O_CREAT | O_WRONLY, 0600);
  if (fd < 0) return false;
  const std::string block(4096, 'x');
  ssize_t n;
  while ((n = write(fd, block.data(), block.size())) > 0) {
  }
  const bool full = n < 0 && errno == ENOSPC;
  close(fd);
  return full;
}

TEST_F(WriteFailureTest, FullFolderRefusesNewLoginsAndRefreshesInPlace) {
  struct Case {
    const char *what;
    const char *options;  // of the tmpfs over /var/log
    bool inodes;          // filled with files rather than blocks
    const char *message;  // of a new login
  } cases[] = {
      // No block left: the new record cannot be written.
      {"no block left", "size=16k", false, ""},
      // No inode left: no slot file can be made, as when all are taken.
      {"no inode left", "nr_inodes=8", true, "Too many user<br>"},
  };
  for (const Case &c : cases) {
    const omtest::Output o = omtest::RunInChild([&] {
      if (!PrivateMounts()) return kSkipped;
      if (mount("tmpfs", P("/var/log").c_str(), "tmpfs", 0, c.options) != 0) return kSkipped;
      std::string sid;
      if (Login("admin", "bob", &sid) != 1) return 10;
      if (!Fill(P("/var/log"), c.inodes)) return 11;
      // The refreshes need no room that the record does not have already.
      At(kT0 + 10);
      if (start_session(sid.c_str()) != OM_SESSION_ADMIN) return 12;
      if (ReadFile(SlotFile(1)) != Record("admin", "bob", kAddr, kT0 + 10, sid)) return 13;
      At(kT0 + 20);
      if (LoginAs("admin", "bob", sid) != 1) return 14;
      if (ReadFile(SlotFile(1)) != Record("admin", "bob", kAddr, kT0 + 20, sid)) return 15;
      const int before = TakenCount();
      for (const Op *op : {&kOps[2], &kOps[3]}) {
        int r = 0;
        const omtest::Output login = omtest::Capture([&] { r = op->call(""); });
        std::fprintf(stderr, "%s: %d [%s]\n", op->what, r, login.out.c_str());
        if (r != -1 || login.out != c.message || TakenCount() != before) return 20;
      }
      return start_session(sid.c_str()) == OM_SESSION_ADMIN ? 0 : 23;
    });
    if (o.status == kSkipped) GTEST_SKIP() << "SKIPPED: no private mount namespace with a tmpfs here";
    EXPECT_EQ(o.status, 0) << c.what << "\n" << o.err;
  }
}

}  // namespace
}  // namespace sessiontest
