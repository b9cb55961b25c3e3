// Files planted in /tmp at the cache path and at every node path, nodes left
// by killed operations, and a standard error that is a closed pipe.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "flash/FlashFixture.h"
#include "support/CallFaults.h"

namespace {

using omtest::Capture;
using omtest::Exists;
using omtest::ReadFile;
using omtest::WriteFile;

constexpr unsigned E = 16384;
constexpr int kSize = OM_SYS_CFG_SIZE;
constexpr uid_t kNobody = 65534;

// A process that waits until killed; `setup` runs in it first and says
// whether it succeeded; then the process becomes `uid` (when not 0).
class Holder {
 public:
  Holder(uid_t uid, const std::function<bool()> &setup) {
    int ready[2];
    if (pipe(ready) != 0) abort();
    std::fflush(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      if (!setup() || (uid != 0 && setuid(uid) != 0) || write(ready[1], "x", 1) != 1) _exit(1);
      pause();
      _exit(0);
    }
    close(ready[1]);
    char c;
    ok_ = read(ready[0], &c, 1) == 1;
    close(ready[0]);
  }
  ~Holder() { Kill(); }
  void Kill() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  bool ok() const { return ok_; }

 private:
  pid_t pid_ = -1;
  bool ok_ = false;
};

bool LockWhole(const std::string &path) {
  const int fd = open(path.c_str(), O_RDWR);
  return fd >= 0 && lockf(fd, F_TLOCK, 0) == 0;
}

bool IsTrustedCache(const std::string &path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() && st.st_nlink == 1 &&
         (st.st_mode & 022) == 0;
}

class HostileTmp : public omtest::FlashTest {
 public:  // the planting steps of the tables use them
  void SetUp() override {
    for (int index : {OM_MTD_INDEX_CONFIG, OM_MTD_INDEX_MIRROR, OM_MTD_INDEX_OSD}) Partition(index, 4 * E, E, kNand);
    Partition(OM_MTD_INDEX_LOADER, 16 * 4096, 4096, kNand);  // the loader erases 8192 bytes
    SetImage(OM_MTD_INDEX_CONFIG, stored_);
    OmHostSetClock(1, 1700000000);  // any back-off shows in OmHostSleptSeconds
  }
  std::string Cache() const { return P("/tmp/scfgdndf"); }
  std::string Stored() const { return Image(OM_MTD_INDEX_CONFIG).substr(0, kSize); }

  const std::string stored_ = Pattern(kSize, 21), planted_ = Pattern(kSize, 22), saved_ = Pattern(kSize, 23);
};

// Each table below runs twice: its cases that a user can plant, and those
// that need another user's account (root makes them for the test).
class PlantedBy : public HostileTmp, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    if (GetParam() && geteuid() != 0) GTEST_SKIP() << "needs root to plant another user's files";
    HostileTmp::SetUp();
  }
  bool Runs(bool needs_root) const { return needs_root == GetParam(); }
};
INSTANTIATE_TEST_SUITE_P(Users, PlantedBy, ::testing::Bool(),
                         [](const auto &info) { return info.param ? "AnotherAccount" : "ThisAccount"; });

// What another local user can leave at the cache path. Neither a load nor
// a save trusts it: the load returns the flash's image without backing
// off, the save stores its own, and the planted target is never written.
TEST_P(PlantedBy, CacheFile) {
  struct Case {
    const char *name;
    bool needs_root;
    std::function<void(PlantedBy &, std::unique_ptr<Holder> &)> plant;
  };
  const std::string target = P("/tmp/elsewhere");
  const Case cases[] = {
      {"symbolic link", false,
       [&](PlantedBy &t, auto &) { ASSERT_EQ(symlink(target.c_str(), t.Cache().c_str()), 0); }},
      {"FIFO", false, [&](PlantedBy &t, auto &) { ASSERT_EQ(mkfifo(t.Cache().c_str(), 0600), 0); }},
      {"hard link", false, [&](PlantedBy &t, auto &) { ASSERT_EQ(link(target.c_str(), t.Cache().c_str()), 0); }},
      {"writable by others", false,
       [&](PlantedBy &t, auto &) {
         WriteFile(t.Cache(), t.planted_);
         ASSERT_EQ(chmod(t.Cache().c_str(), 0666), 0);
       }},
      {"another user's file", true,
       [&](PlantedBy &t, auto &) {
         WriteFile(t.Cache(), t.planted_);
         ASSERT_EQ(chown(t.Cache().c_str(), kNobody, kNobody), 0);
         ASSERT_EQ(chmod(t.Cache().c_str(), 0600), 0);
       }},
      {"another user's file, locked by that user", true,
       [&](PlantedBy &t, auto &holder) {
         WriteFile(t.Cache(), t.planted_);
         ASSERT_EQ(chown(t.Cache().c_str(), kNobody, kNobody), 0);
         const std::string path = t.Cache();
         holder = std::make_unique<Holder>(kNobody, [path] { return LockWhole(path); });
         ASSERT_TRUE(holder->ok());
       }},
  };
  for (const Case &c : cases) {
    if (!Runs(c.needs_root)) continue;
    for (bool save : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (save ? ", save" : ", load"));
      unlink(Cache().c_str());
      WriteFile(target, planted_);
      std::unique_ptr<Holder> holder;
      c.plant(*this, holder);
      const unsigned slept = OmHostSleptSeconds();
      if (save) {
        EXPECT_EQ(OmSysCfgSave2Flash(saved_.data(), kSize), 0);
        EXPECT_TRUE(Stored() == saved_);
      } else {
        std::string buf(kSize, '\0');
        EXPECT_EQ(OmSysCfgReadFlash(buf.data(), kSize), 0);
        EXPECT_TRUE(buf == stored_) << "the planted image was loaded";
      }
      EXPECT_EQ(OmHostSleptSeconds(), slept) << "backed off";
      EXPECT_TRUE(ReadFile(target) == planted_) << "written through the planted path";
      EXPECT_TRUE(IsTrustedCache(Cache()));
      EXPECT_TRUE(ReadFile(Cache()) == (save ? saved_ : stored_));
      holder.reset();
      SetImage(OM_MTD_INDEX_CONFIG, stored_);
    }
  }
}

// One operation per node path, and what it finds there. A node left by a
// dead operation (an MTD node of this user, unmarked, held open by no
// process, however young) is removed with a line of its own and the
// operation goes on; anything else is left as it is and the operation
// fails as it always did.
TEST_P(PlantedBy, NodePaths) {
  struct Op {
    const char *path;
    int index;
    std::function<int()> run;
  };
  const std::string image = Pattern(kSize, 5);
  const Op ops[] = {
      {"/tmp/scfgdnd", OM_MTD_INDEX_CONFIG, [&] { return OmSysCfgSave2Flash(image.data(), kSize); }},
      {"/tmp/scfgdnd", OM_MTD_INDEX_CONFIG,
       [&] {
         std::string buf(kSize, '\0');
         unlink(P("/tmp/scfgdndf").c_str());
         return OmSysCfgReadFlash(buf.data(), kSize);
       }},
      {"/tmp/scfgdnd", OM_MTD_INDEX_MIRROR, [&] { return OmSysMirSave2Flash(image.data(), kSize); }},
      {"/tmp/lddnd", OM_MTD_INDEX_LOADER, [&] { return OmFsWriteLoaderPartition(image.data(), kSize); }},
      {"/tmp/romfsdnd", OM_MTD_INDEX_OSD,
       [] {
         const int fd = OmApiOpenImage();
         return fd < 0 ? -1 : OmApiCloseImage(fd);
       }},
  };
  struct Plant {
    const char *name;
    bool removed;  // taken for a node left by a dead operation
    bool needs_root;
    std::function<void(const std::string &, int, std::unique_ptr<Holder> &)> make;
  };
  const auto node = [](const std::string &p, int index, auto &) {
    WriteFile(p, "90:" + std::to_string(index) + "\n");
  };
  const Plant plants[] = {
      {"left by a dead operation", true, false, node},
      // A program that does not mark its nodes, at work on it.
      {"unmarked, held open by a live process", false, false,
       [&](const std::string &p, int index, auto &holder) {
         node(p, index, holder);
         holder = std::make_unique<Holder>(0, [p] { return open(p.c_str(), O_RDONLY) >= 0; });
         ASSERT_TRUE(holder->ok());
       }},
      {"locked by a live process", false, false,
       [&](const std::string &p, int index, auto &holder) {
         node(p, index, holder);
         holder = std::make_unique<Holder>(0, [p] {
           const int fd = open(p.c_str(), O_RDONLY);
           struct flock fl {};
           fl.l_type = F_RDLCK;
           fl.l_whence = SEEK_SET;
           return fd >= 0 && fcntl(fd, F_SETLK, &fl) == 0;
         });
         ASSERT_TRUE(holder->ok());
       }},
      {"another user's node", false, true,
       [&](const std::string &p, int index, auto &holder) {
         node(p, index, holder);
         ASSERT_EQ(chown(p.c_str(), kNobody, kNobody), 0);
       }},
      {"node of another major", false, false, [](const std::string &p, int, auto &) { WriteFile(p, "1:3\n"); }},
      {"regular file", false, false, [](const std::string &p, int, auto &) { WriteFile(p, "held"); }},
      {"hard link to a file elsewhere", false, false,
       [&](const std::string &p, int, auto &) {
         WriteFile(P("/tmp/elsewhere"), "elsewhere");
         ASSERT_EQ(link(P("/tmp/elsewhere").c_str(), p.c_str()), 0);
       }},
      {"symbolic link", false, false,
       [&](const std::string &p, int, auto &) { ASSERT_EQ(symlink(P("/tmp/elsewhere").c_str(), p.c_str()), 0); }},
      {"FIFO", false, false, [](const std::string &p, int, auto &) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }},
  };
  for (const Op &op : ops) {
    for (const Plant &pl : plants) {
      SCOPED_TRACE(std::string(op.path) + " (partition " + std::to_string(op.index) + "), " + pl.name);
      if (!Runs(pl.needs_root)) continue;
      const std::string path = P(op.path);
      unlink(path.c_str());
      std::unique_ptr<Holder> holder;
      pl.make(path, op.index, holder);
      struct stat before {};
      ASSERT_EQ(lstat(path.c_str(), &before), 0);
      int rc = 0;
      const auto out = Capture([&] { rc = op.run(); });
      if (pl.removed) {
        EXPECT_EQ(rc, 0) << out.err;
        EXPECT_NE(out.err.find("remove stale node " + std::string(op.path) + "\n"), std::string::npos) << out.err;
        EXPECT_FALSE(Exists(path)) << "the operation's own node is gone again";
      } else {
        EXPECT_EQ(rc, -1);
        EXPECT_EQ(out.err.find("remove stale node"), std::string::npos) << out.err;
        struct stat after {};
        ASSERT_EQ(lstat(path.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino) << "left alone";
      }
      unlink(path.c_str());
    }
  }
}

// Lock call faults of a save and of a load against a node that a live
// process holds: marked, or held open without a mark (a program that never
// marks its nodes, waited for a while). A failed question is no answer that
// the node has no mark: on the marked node, whichever lock call fails
// (alone, or with EINVAL with the older kind of call after it), the save
// and the load neither wait nor make their node again; they fail as on any
// node they may not take, and nothing they touched changes. With the newer
// kind of lock missing at one call (EINVAL alone, as on a kernel before
// 3.15) the older kind gives the same answer, so the save, whose lock calls
// are all of that kind, ends as it did: at each of its calls on the marked
// node, and at each call of its first attempt on the unmarked one (each
// attempt makes the same calls; a wrong answer there would end the waits).
TEST_F(HostileTmp, NodeLockFaultsAgainstALiveHolder) {
  OmHostSetBriefWaits(0);
  const std::string path = P("/tmp/scfgdnd");
  const std::string private_name = path + "." + std::to_string(getpid());
  struct Op {
    const char *name;
    bool cache;          // a cache file of the stored image to start from (the save's lock)
    const char *report;  // the failure's line, before the error's text
    // The load locks its cache file with the older kind of call too, and
    // takes a failed question there for a load that has just let go: a
    // brief wait is allowed for it, and EINVAL is a failure there.
    bool cache_locks;
    std::function<int()> run;
  };
  const Op ops[] = {
      {"save", true, "mknode /tmp/scfgdnd error =", false, [&] { return OmSysCfgSave2Flash(saved_.data(), kSize); }},
      {"load", false, "node_open error =", true,
       [&] {
         std::string buf(kSize, '\0');
         return OmSysCfgReadFlash(buf.data(), kSize);
       }},
  };
  struct Outcome {
    int rc = 0, err = 0;
    unsigned long waits = 0, made = 0;  // brief waits, node creations
    bool operator==(const Outcome &) const = default;
  };
  struct Fault {
    int err;
    unsigned long times;
    bool fails;  // else the older kind of lock call answers
  };
  const Fault faults[] = {{EINVAL, 1, false}, {ENOLCK, 1, true}, {EINVAL, 2, true}};
  for (const bool marked : {true, false}) {
    WriteFile(path, "90:" + std::to_string(OM_MTD_INDEX_CONFIG) + "\n");
    Holder holder(0, [path, marked] {
      const int fd = open(path.c_str(), O_RDONLY);
      struct flock fl {};
      fl.l_type = F_RDLCK;
      fl.l_whence = SEEK_SET;
      return fd >= 0 && (!marked || fcntl(fd, F_SETLK, &fl) == 0);
    });
    ASSERT_TRUE(holder.ok());
    struct stat node {};
    ASSERT_EQ(lstat(path.c_str(), &node), 0);
    for (const Op &op : ops) {
      const auto lay = [&] {
        unlink(Cache().c_str());
        if (!op.cache) return;
        WriteFile(Cache(), stored_);
        ASSERT_EQ(chmod(Cache().c_str(), 0700), 0);
      };
      const auto run = [&](const Fault *f, unsigned long nth) {
        lay();
        omtest::CallCounter waits(OMHOST_CALL_NANOSLEEP), made(OMHOST_CALL_MKNOD);
        Outcome o;
        omtest::Output out;
        {
          if (f != nullptr) EXPECT_EQ(OmHostFailCall(OMHOST_CALL_FCNTL, nth, f->times, f->err), 0);
          out = Capture([&] {
            o.rc = op.run();
            o.err = errno;
          });
          OmHostClearCallFaults();
        }
        o.waits = waits.made();
        o.made = made.made();
        // One line, naming errno; the holder's node, the flash and the
        // cache file as they were, and no private name left.
        EXPECT_NE(out.err.find(op.report + std::string(std::strerror(o.err)) + "\n"), std::string::npos) << out.err;
        EXPECT_EQ(std::count(out.err.begin(), out.err.end(), '\n'), 1) << out.err;
        EXPECT_EQ(out.out, "");
        struct stat after {};
        EXPECT_EQ(lstat(path.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, node.st_ino) << "left alone";
        EXPECT_FALSE(Exists(private_name));
        EXPECT_TRUE(Stored() == stored_);
        if (op.cache)
          EXPECT_TRUE(ReadFile(Cache()) == stored_);
        else
          EXPECT_FALSE(Exists(Cache())) << "the load's empty cache file is left";
        return o;
      };
      SCOPED_TRACE(std::string(marked ? "marked node, " : "node without a mark, ") + op.name);
      unsigned long calls = 0;
      Outcome plain;
      {
        omtest::CallCounter locks(OMHOST_CALL_FCNTL);
        plain = run(nullptr, 0);
        calls = locks.made();
      }
      EXPECT_EQ(plain.rc, -1);
      EXPECT_EQ(plain.err, EEXIST);
      EXPECT_EQ(plain.waits > 0, !marked) << "a node without a mark is waited for, a marked one is not";
      ASSERT_GT(calls, 0u);
      unsigned long tried = calls;
      if (!marked) {
        if (op.cache_locks) continue;
        ASSERT_EQ(calls % plain.made, 0u) << "attempts of different calls";
        tried = calls / plain.made;
      }
      for (unsigned long nth = 1; nth <= tried; ++nth) {
        for (const Fault &f : faults) {
          if (f.fails ? !marked : op.cache_locks) continue;
          SCOPED_TRACE("lock call " + std::to_string(nth) + " fails with " + std::strerror(f.err) +
                       (f.times > 1 ? " with the next" : ""));
          const Outcome o = run(&f, nth);
          if (!f.fails) {
            EXPECT_TRUE(o == plain) << o.rc << " " << std::strerror(o.err) << ", " << o.waits << " waits, " << o.made
                                    << " nodes made";
            continue;
          }
          EXPECT_EQ(o.rc, -1);
          // The path is taken; or this operation's own mark could not be set.
          EXPECT_TRUE(o.err == EEXIST || o.err == f.err) << std::strerror(o.err);
          if (!op.cache_locks) EXPECT_EQ(o.waits, 0u) << "waited for a marked node";
          EXPECT_EQ(o.made, 1u) << "made its node again";
        }
      }
    }
  }
  // Once the holders are gone, the node is a dead one's, and both work.
  unlink(Cache().c_str());
  const auto out = Capture([&] {
    EXPECT_EQ(OmSysCfgSave2Flash(saved_.data(), kSize), 0);
    std::string buf(kSize, '\0');
    EXPECT_EQ(OmSysCfgReadFlash(buf.data(), kSize), 0);
    EXPECT_TRUE(buf == saved_);
  });
  EXPECT_NE(out.err.find("remove stale node /tmp/scfgdnd\n"), std::string::npos) << out.err;
  EXPECT_TRUE(Stored() == saved_);
  OmHostSetBriefWaits(1);
}

// A node held by a live operation is marked: no one takes it for stale,
// however old. Once its process dies the mark is gone with it.
TEST_F(HostileTmp, LiveNodeIsLeftAloneAndFreedWhenItsOwnerDies) {
  Holder upload(0, [] { return OmApiOpenImage() >= 0; });
  ASSERT_TRUE(upload.ok());
  EXPECT_TRUE(Exists(P("/tmp/romfsdnd")));
  auto out = Capture([] { EXPECT_EQ(OmApiOpenImage(), -1); });
  EXPECT_EQ(out.err, "");
  EXPECT_TRUE(Exists(P("/tmp/romfsdnd")));

  upload.Kill();
  int fd = -1;
  out = Capture([&] { fd = OmApiOpenImage(); });
  ASSERT_GE(fd, 0) << out.err;
  EXPECT_NE(out.err.find("remove stale node /tmp/romfsdnd\n"), std::string::npos) << out.err;
  // Held by this process now: its own node is never taken for stale.
  EXPECT_EQ(OmApiOpenImage(), -1);
  const std::string page = Pattern(512, 6);  // NAND programs whole pages
  EXPECT_EQ(OmApiWriteImage(fd, page.data(), 512), 512);
  EXPECT_EQ(OmApiCloseImage(fd), 0);
  EXPECT_FALSE(Exists(P("/tmp/romfsdnd")));
  EXPECT_TRUE(Image(OM_MTD_INDEX_OSD).substr(0, 512) == page);
}

// With standard error a closed pipe, every progress line raises SIGPIPE.
// Held off, the streamed open erases the whole partition, a save
// completes, and the caller's own SIGPIPE handling is as before.
TEST_F(HostileTmp, ClosedStandardErrorDoesNotCutAFlashOperation) {
  const std::string image = Pattern(4 * E, 8);
  SetImage(OM_MTD_INDEX_OSD, std::string(4 * E, '\0'));
  const auto r = omtest::RunInChild([&] {
    int p[2];
    if (pipe(p) != 0) return 1;
    close(p[0]);
    dup2(p[1], 2);  // unbuffered: every line is a write to the pipe
    close(p[1]);
    const int fd = OmApiOpenImage();
    if (fd < 0) return 2;
    if (OmApiWriteImage(fd, image.data(), static_cast<int>(image.size())) != static_cast<int>(image.size())) return 3;
    OmApiCloseImage(fd);
    if (OmFsWriteOsdPartition(image.data(), E) != 0) return 4;
    if (OmSysCfgSave2Flash(image.data(), kSize) != 0) return 5;
    // Not blocked afterwards, and nothing left pending.
    sigset_t mask, pending;
    sigprocmask(SIG_SETMASK, nullptr, &mask);
    sigpending(&pending);
    if (sigismember(&mask, SIGPIPE) || sigismember(&pending, SIGPIPE)) return 6;
    return 0;
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(Image(OM_MTD_INDEX_OSD) == image);
  EXPECT_FALSE(Exists(P("/tmp/romfsdnd")));
  EXPECT_FALSE(Exists(P("/tmp/scfgdnd")));
  EXPECT_TRUE(Stored() == image.substr(0, kSize));
  // A loader partition with no usable block: the write's only line is the
  // bad-block step's log, and it fails with its node removed.
  Partition(OM_MTD_INDEX_LOADER, 2 * 4096, 4096, kNand, {0, 1});
  const auto loader = omtest::RunInChild([&] {
    int p[2];
    if (pipe(p) != 0) return 1;
    close(p[0]);
    dup2(p[1], 2);
    close(p[1]);
    return OmFsWriteLoaderPartition(image.data(), 8192) == -1 ? 0 : 2;
  });
  EXPECT_EQ(loader.status, 0);
  EXPECT_FALSE(Exists(P("/tmp/lddnd")));
  // Outside the library a write to the closed pipe still ends the process.
  const auto plain = omtest::RunInChild([] {
    int p[2];
    if (pipe(p) != 0) return 1;
    close(p[0]);
    dup2(p[1], 2);
    std::fputs("x\n", stderr);
    std::fflush(stderr);
    return 0;
  });
  EXPECT_EQ(plain.status, 128 + SIGPIPE);
}

}  // namespace
