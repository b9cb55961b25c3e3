// SIGKILL at random points of a load, a save, a mirror save and a streamed
// upload (a crash, or the web server's CGI time-out). After every kill a
// fresh load and save must succeed with the right image, and nothing may be
// left behind: no node, no lock, no cache file that disagrees with the
// flash once the next save is done.
//
// Also the schedule in which a save used to lock a cache file that a
// failing load had already removed, and so left the older image in the
// cache file after it returned.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <random>
#include <string>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include "flash/FlashFixture.h"
#include "stress/StressSupport.h"

namespace {

using omtest::Exists;
using omtest::ReadFile;

constexpr unsigned E = 16384;
constexpr int kSize = OM_SYS_CFG_SIZE;

long long Nanos() { return stress::MonoNanos(); }

bool LockFree(const std::string &path) {
  const int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return true;
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  const bool free = fcntl(fd, F_GETLK, &fl) == 0 && fl.l_type == F_UNLCK;
  close(fd);
  return free;
}


class Kill : public omtest::FlashTest {
 protected:
  void SetUp() override {
    for (int index : {OM_MTD_INDEX_CONFIG, OM_MTD_INDEX_MIRROR}) Partition(index, 4 * E, E, kNand);
    Partition(OM_MTD_INDEX_OSD, 4 * E, E, kNand);
  }
  std::string Stored(int index = OM_MTD_INDEX_CONFIG) const { return Image(index).substr(0, kSize); }

  // Runs `op` in a child and kills it after a random delay of up to
  // `span` nanoseconds. True when it was killed before it ended.
  bool KillDuring(const std::function<void()> &op, long long span) {
    std::fflush(nullptr);
    int gate[2];
    if (pipe(gate) != 0) abort();
    const pid_t pid = fork();
    if (pid == 0) {
      close(gate[1]);
      char c;
      (void)!read(gate[0], &c, 1);
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      dup2(null, 2);
      op();
      _exit(0);
    }
    close(gate[0]);
    std::uniform_int_distribution<long long> delay(0, span);
    const long long wait = delay(rng_);
    close(gate[1]);
    const long long until = Nanos() + wait;
    while (Nanos() < until) {
    }
    kill(pid, SIGKILL);
    int st = 0;
    waitpid(pid, &st, 0);
    return WIFSIGNALED(st);
  }
  // How long `op` takes in a child, in nanoseconds (the span of the kills).
  long long Duration(const std::function<void()> &op) {
    const long long t0 = Nanos();
    omtest::RunInChild([&] {
      op();
      return 0;
    });
    return Nanos() - t0;
  }
  // A fresh load and a fresh save succeed; afterwards everything agrees.
  void LoadAndSaveAgain(const std::function<bool(const std::string &)> &load_ok) {
    std::string buf(kSize, '\0');
    ASSERT_EQ(OmSysCfgReadFlash(buf.data(), kSize), 0);
    EXPECT_TRUE(load_ok(buf));
    const std::string next = Pattern(kSize, ++gen_);
    ASSERT_EQ(OmSysCfgSave2Flash(next.data(), kSize), 0);
    EXPECT_TRUE(Stored() == next);
    EXPECT_TRUE(ReadFile(P("/tmp/scfgdndf")) == next);
    ASSERT_EQ(OmSysCfgReadFlash(buf.data(), kSize), 0);
    EXPECT_TRUE(buf == next);
    current_ = next;
    EXPECT_FALSE(Exists(P("/tmp/scfgdnd")));
    EXPECT_TRUE(LockFree(P("/tmp/scfgdndf")));
  }

  std::mt19937_64 rng_{20261223};
  unsigned gen_ = 100;
  std::string current_;
};

TEST_F(Kill, AtRandomPointsOfEveryOperation) {
  current_ = Pattern(kSize, gen_);
  ASSERT_EQ(OmSysCfgSave2Flash(current_.data(), kSize), 0);
  const std::string upload = Pattern(4 * E, 77);
  struct Victim {
    const char *name;
    std::function<void()> before;  // in the parent, before each kill
    std::function<void(const std::string &next)> op;
  };
  const Victim victims[] = {
      {"load with no cache file", [&] { unlink(P("/tmp/scfgdndf").c_str()); },
       [](const std::string &) {
         std::string buf(kSize, '\0');
         OmSysCfgReadFlash(buf.data(), kSize);
       }},
      {"save", [] {}, [](const std::string &next) { OmSysCfgSave2Flash(next.data(), kSize); }},
      {"save with no cache file", [&] { unlink(P("/tmp/scfgdndf").c_str()); },
       [](const std::string &next) { OmSysCfgSave2Flash(next.data(), kSize); }},
      {"mirror save", [] {}, [](const std::string &next) { OmSysMirSave2Flash(next.data(), kSize); }},
      {"streamed upload", [] {},
       [&](const std::string &) {
         const int fd = OmApiOpenImage();
         if (fd < 0) return;
         for (size_t at = 0; at < upload.size(); at += 4096) OmApiWriteImage(fd, upload.data() + at, 4096);
         OmApiCloseImage(fd);
       }},
  };
  const auto budget = std::chrono::duration_cast<std::chrono::nanoseconds>(stress::Budget()).count() / 2;
  std::string figures = "kills:";
  for (const Victim &v : victims) {
    SCOPED_TRACE(v.name);
    const std::string probe = Pattern(kSize, 9999);
    v.before();
    const long long span = Duration([&] { v.op(probe); }) * 5 / 4;
    LoadAndSaveAgain([](const std::string &) { return true; });
    int kills = 0, killed = 0, nodes_left = 0, empty_caches = 0;
    const long long end = Nanos() + budget;
    while (Nanos() < end && !HasFailure()) {
      v.before();
      const std::string before = current_, next = Pattern(kSize, ++gen_);
      ++kills;
      killed += KillDuring([&] { v.op(next); }, span);
      nodes_left += Exists(P("/tmp/scfgdnd")) || Exists(P("/tmp/romfsdnd"));
      empty_caches += Exists(P("/tmp/scfgdndf")) && ReadFile(P("/tmp/scfgdndf")).empty();
      const bool config_written = std::string(v.name).rfind("save", 0) == 0;
      // A cut save leaves the partition as it was, erased, or part or all
      // of the new image written (a cut erase, even partly erased): the
      // load returns the image it had or exactly what the partition holds.
      const std::string stored = Stored();
      LoadAndSaveAgain([&](const std::string &img) {
        return img == before || (config_written && img == stored);
      });
      if (std::string(v.name) == "mirror save") {
        const std::string m = Pattern(kSize, ++gen_);
        ASSERT_EQ(OmSysMirSave2Flash(m.data(), kSize), 0);
        std::string buf(kSize, '\0');
        ASSERT_EQ(OmSysMirReadFlash(buf.data(), kSize), 0);
        EXPECT_TRUE(buf == m);
      }
      if (std::string(v.name) == "streamed upload") {
        int fd = -1;
        omtest::Capture([&] { fd = OmApiOpenImage(); });
        ASSERT_GE(fd, 0);
        EXPECT_EQ(OmApiWriteImage(fd, upload.data(), static_cast<int>(upload.size())), static_cast<int>(upload.size()));
        EXPECT_EQ(OmApiCloseImage(fd), 0);
        EXPECT_TRUE(Image(OM_MTD_INDEX_OSD) == upload);
        EXPECT_FALSE(Exists(P("/tmp/romfsdnd")));
      }
    }
    EXPECT_GT(kills, 0);
    figures += std::string(" ") + v.name + " " + std::to_string(kills) + " (" + std::to_string(killed) +
               " before it ended, " + std::to_string(nodes_left) + " left a node, " + std::to_string(empty_caches) +
               " an empty cache file);";
  }
  stress::Figures(figures);
}

// No cache file; the flash holds A. Load L makes a new cache file and locks
// it; save S of B opens that file and waits; L fails at its node and
// removes the file; load L2 reads the flash and writes a new cache file
// with A; S gets its lock. S must store B in the file the path names, so
// that no later load returns A.
TEST_F(Kill, SaveThatLockedARemovedCacheFileStartsOver) {
  const std::string a = Pattern(kSize, 1), b = Pattern(kSize, 2);
  SetImage(OM_MTD_INDEX_CONFIG, a);
  ::unlink(P("/tmp/scfgdndf").c_str());
  // Holding the simulated partition's state stops L inside its node step,
  // after it has locked the cache file.
  char state[4096];
  OmHostMtdImagePath(OM_MTD_INDEX_CONFIG, state, sizeof state);
  std::string state_path(state);
  state_path.replace(state_path.size() - 3, 3, "state");
  const int sf = open(state_path.c_str(), O_RDWR);
  ASSERT_GE(sf, 0);
  ASSERT_EQ(flock(sf, LOCK_EX), 0);

  std::fflush(nullptr);
  const pid_t l = fork();
  if (l == 0) {
    std::string buf(kSize, '\0');
    _exit(OmSysCfgReadFlash(buf.data(), kSize) + 10);
  }
  // Wait until L holds the lock on its new file.
  for (int i = 0; i < 5000 && LockFree(P("/tmp/scfgdndf")); ++i) usleep(1000);
  ASSERT_FALSE(LockFree(P("/tmp/scfgdndf")));
  struct stat first {};
  ASSERT_EQ(stat(P("/tmp/scfgdndf").c_str(), &first), 0);

  const pid_t s = fork();
  if (s == 0) _exit(OmSysCfgSave2Flash(b.data(), kSize) + 10);
  // Wait until S has that file open, then stop it there.
  auto opened = [&] {
    const std::string dir = "/proc/" + std::to_string(s) + "/fd/";
    for (int fd = 0; fd < 64; ++fd) {
      struct stat st {};
      if (stat((dir + std::to_string(fd)).c_str(), &st) == 0 && st.st_ino == first.st_ino && st.st_dev == first.st_dev)
        return true;
    }
    return false;
  };
  for (int i = 0; i < 5000 && !opened(); ++i) usleep(1000);
  ASSERT_TRUE(opened());
  kill(s, SIGSTOP);

  // L fails at node creation (the path is taken) and removes its file.
  omtest::WriteFile(P("/tmp/scfgdnd"), "held");
  flock(sf, LOCK_UN);
  close(sf);
  int st = 0;
  waitpid(l, &st, 0);
  EXPECT_EQ(WEXITSTATUS(st), 9);
  EXPECT_FALSE(Exists(P("/tmp/scfgdndf")));
  ::unlink(P("/tmp/scfgdnd").c_str());

  // L2 reads the flash and writes A into a new cache file.
  const auto l2 = omtest::RunInChild([&] {
    std::string buf(kSize, '\0');
    return OmSysCfgReadFlash(buf.data(), kSize) == 0 && buf == a ? 0 : 1;
  });
  EXPECT_EQ(l2.status, 0);
  EXPECT_TRUE(ReadFile(P("/tmp/scfgdndf")) == a);

  kill(s, SIGCONT);
  waitpid(s, &st, 0);
  EXPECT_EQ(WEXITSTATUS(st), 10);
  EXPECT_TRUE(Stored() == b);
  EXPECT_TRUE(ReadFile(P("/tmp/scfgdndf")) == b) << "the save wrote its copy to a file no one reads";
  std::string buf(kSize, '\0');
  ASSERT_EQ(OmSysCfgReadFlash(buf.data(), kSize), 0);
  EXPECT_TRUE(buf == b);
}

}  // namespace
