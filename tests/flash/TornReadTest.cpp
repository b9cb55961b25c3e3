// A load reads the cache file without a lock, so a save may rewrite the
// file while the load's read is under way. Here the read is made to
// straddle such a writer: the first half of the file is read, then another
// process saves a new image or drops the file, then the rest is read. The
// load must see what came between and never hand back the mixed bytes;
// since the writer is gone by the second lock question, it asks again at
// once instead of backing off.
//
// Also a short cache file, which a load rewrites in place and never
// removes.
//
// This program supplies pread and unlink itself (forwarding to the C
// library's), which is why it is a test program of its own.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "flash/FlashFixture.h"

namespace {

constexpr int kSize = OM_SYS_CFG_SIZE;

// What runs between the two halves of the next whole-image read of the
// cache file, and just before the next removal of the cache file; empty
// when nothing is armed.
std::function<void()> gBetween, gBeforeUnlink;
std::string gCachePath;

template <typename Off, typename Fn>
ssize_t Straddled(Fn *real, int fd, void *buf, size_t n, Off off) {
  struct stat open {}, at {};
  if (!gBetween || n != static_cast<size_t>(kSize) || off != 0 || fstat(fd, &open) != 0 ||
      stat(gCachePath.c_str(), &at) != 0 || open.st_ino != at.st_ino || open.st_dev != at.st_dev)
    return real(fd, buf, n, off);
  const auto between = std::move(gBetween);
  gBetween = nullptr;
  const ssize_t first = real(fd, buf, n / 2, off);
  if (first <= 0) return first;
  between();
  const ssize_t rest = real(fd, static_cast<char *>(buf) + first, n - static_cast<size_t>(first), off + first);
  return rest < 0 ? rest : first + rest;
}

}  // namespace

extern "C" ssize_t pread(int fd, void *buf, size_t n, off_t off) {
  using Fn = ssize_t(int, void *, size_t, off_t);
  static Fn *real = reinterpret_cast<Fn *>(dlsym(RTLD_NEXT, "pread"));
  return Straddled(real, fd, buf, n, off);
}

extern "C" int unlink(const char *path) {
  using Fn = int(const char *);
  static Fn *real = reinterpret_cast<Fn *>(dlsym(RTLD_NEXT, "unlink"));
  if (gBeforeUnlink && gCachePath == path) {
    const auto before = std::move(gBeforeUnlink);
    gBeforeUnlink = nullptr;
    before();
  }
  return real(path);
}

extern "C" ssize_t pread64(int fd, void *buf, size_t n, off64_t off) {
  using Fn = ssize_t(int, void *, size_t, off64_t);
  static Fn *real = reinterpret_cast<Fn *>(dlsym(RTLD_NEXT, "pread64"));
  return Straddled(real, fd, buf, n, off);
}

namespace {

class TornRead : public omtest::FlashTest {
 protected:
  void SetUp() override {
    Partition(OM_MTD_INDEX_CONFIG, 4 * 16384, 16384, kNand);
    OmHostSetClock(1, 1700000000);  // a back-off shows in OmHostSleptSeconds
    gCachePath = P("/tmp/scfgdndf");
  }
  void TearDown() override { gBetween = gBeforeUnlink = nullptr; }
};

TEST_F(TornRead, WriterDuringTheReadIsNeverHandedBack) {
  const std::string a = Pattern(kSize, 31), b = Pattern(kSize, 32);
  struct Case {
    const char *name;
    std::function<void()> between;  // in another process, between the halves
    const std::string &loaded;      // what the load must return
  };
  const Case cases[] = {
      {"a save of another image", [&] { _exit(OmSysCfgSave2Flash(b.data(), kSize) == 0 ? 0 : 1); }, b},
      // Then there is no file: the flash is read.
      {"the file removed", [&] { _exit(unlink(gCachePath.c_str()) == 0 ? 0 : 1); }, a},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(OmSysCfgSave2Flash(a.data(), kSize), 0);
    ASSERT_TRUE(omtest::ReadFile(gCachePath) == a);
    bool ran = false;
    gBetween = [&] {
      ran = omtest::RunInChild([&] {
              c.between();
              return 2;
            }).status == 0;
    };
    const unsigned slept = OmHostSleptSeconds();
    std::string buf(kSize, '\0');
    EXPECT_EQ(OmSysCfgReadFlash(buf.data(), kSize), 0);
    ASSERT_TRUE(ran) << "the read was not straddled";
    EXPECT_TRUE(buf == c.loaded)
        << (buf.substr(0, kSize / 2) == a.substr(0, kSize / 2) && buf.substr(kSize / 2) == b.substr(kSize / 2)
                ? "half old, half new"
                : "not the image expected");
    // No lock was held at either question: the load asks again at once.
    EXPECT_EQ(OmHostSleptSeconds(), slept) << "backed off";
  }
}

}  // namespace

namespace {

// The file a save made and has not locked yet (or one that a killed save
// emptied): short. The load never removes it, since by the time the path
// were unlinked it could name a file that a save has since locked; it
// rewrites the same file in place under its lock.
TEST_F(TornRead, ShortFileIsRewrittenInPlace) {
  const std::string a = Pattern(kSize, 33);
  SetImage(OM_MTD_INDEX_CONFIG, a);
  omtest::WriteFile(gCachePath, "");
  ASSERT_EQ(chmod(gCachePath.c_str(), 0700), 0);
  struct stat before {}, after {};
  ASSERT_EQ(stat(gCachePath.c_str(), &before), 0);
  bool unlinked = false;
  gBeforeUnlink = [&] { unlinked = true; };
  const unsigned slept = OmHostSleptSeconds();
  std::string buf(kSize, '\0');
  EXPECT_EQ(OmSysCfgReadFlash(buf.data(), kSize), 0);
  gBeforeUnlink = nullptr;
  EXPECT_FALSE(unlinked) << "the short file was removed";
  EXPECT_TRUE(buf == a);
  EXPECT_TRUE(omtest::ReadFile(gCachePath) == a);
  ASSERT_EQ(stat(gCachePath.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino) << "rewritten in place";
  EXPECT_EQ(OmHostSleptSeconds(), slept) << "backed off";
}

}  // namespace
