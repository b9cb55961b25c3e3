/*
 * Drives the configuration save and load calls against simulated flash partitions and checks three
 * places after each step: the partition image, the cache file /tmp/scfgdndf and the temporary node
 * path /tmp/scfgdnd. The cache file is also the save lock, so some tests hold it from a forked
 * child, because record locks do not conflict within one process. Loads prefer a full-size cache
 * file and otherwise read the partition and rewrite the file. Failures come from planted files,
 * from faults set on a partition or on a system call, and from a simulated crash. Buffers are
 * filled with marker bytes first, so an untouched buffer can be told from a loaded one.
 */
#include <fcntl.h>
#include <regex>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "flash/FlashFixture.h"
#include "support/CallFaults.h"

namespace {

using omtest::Capture;
using omtest::Exists;
using omtest::ReadFile;
using omtest::RunInChild;

// Erase-block size of the test partitions. Four blocks make 65536 bytes, and offset E is where an
// image lands when block 0 is bad.
constexpr unsigned E = 16384;
constexpr int kSize = OM_SYS_CFG_SIZE;

// A child process that holds the save lock on the cache file until killed.
class LockHolder {
 public:
  // The child writes its byte only after lockf has succeeded, and the parent blocks in read until
  // then, so the lock is held by the time the constructor returns.
  explicit LockHolder(const std::string &path) {
    int ready[2];
    if (pipe(ready) != 0) abort();
    // The lock has to belong to another process: a lockf by the test process itself would not
    // conflict with the library call it makes later.
    pid_ = fork();
    if (pid_ == 0) {
      int fd = open(path.c_str(), O_RDWR | O_CREAT, 0700);
      if (fd < 0 || lockf(fd, F_LOCK, 0) != 0) _exit(1);
      if (write(ready[1], "x", 1) != 1) _exit(1);
      pause();
      _exit(0);
    }
    char c;
    if (read(ready[0], &c, 1) != 1) abort();
    close(ready[0]);
    close(ready[1]);
  }
  ~LockHolder() {
    // The child sleeps in pause, so it must be killed. Its death closes the descriptor and with it
    // drops the lock, and waitpid makes sure that has happened before the destructor returns.
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }

 private:
  pid_t pid_;
};

class CfgPersist : public omtest::FlashTest {
 protected:
  void SetUp() override {
    Partition(OM_MTD_INDEX_CONFIG, 4 * E, E, kNand);
    Partition(OM_MTD_INDEX_MIRROR, 4 * E, E, kNand);
    OmHostSetClock(1, 1700000000);  // back-offs advance a fake clock
  }
  std::string Cache() const { return ReadFile(P("/tmp/scfgdndf")); }
  // Holds only while block 0 is good. With a bad first block the image starts at offset E, and the
  // test must look there instead.
  std::string Stored() const { return Image(OM_MTD_INDEX_CONFIG).substr(0, kSize); }
  // The seeds make the two images differ at every byte, always by 7 modulo 256 (the first bytes
  // are 21 and 28), so a mix of both cannot pass for either.
  std::string image_ = Pattern(kSize, 3);
  std::string other_ = Pattern(kSize, 4);
};

TEST_F(CfgPersist, FirstLoadReadsFlashAndWritesTheCache) {
  SetImage(OM_MTD_INDEX_CONFIG, image_);
  EXPECT_EQ(OmSysCfgInit(), 0);
  EXPECT_TRUE(std::string(reinterpret_cast<char *>(gOmSysCfg), kSize) == image_);
  // One load has to fill both globals, the working configuration and flashcache.
  EXPECT_TRUE(std::string(reinterpret_cast<char *>(flashcache), kSize) == image_);
  EXPECT_TRUE(Cache() == image_);
  EXPECT_FALSE(Exists(P("/tmp/scfgdnd")));
  struct stat st;
  ASSERT_EQ(stat(P("/tmp/scfgdndf").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(CfgPersist, ValidCacheIsReadWithoutTouchingFlash) {
  omtest::WriteFile(P("/tmp/scfgdndf"), other_);
  // The marker shows whether flashcache gets written. Together with the zero getinfo count below
  // it proves that the load was served by the file alone.
  std::memset(flashcache, 0x11, sizeof flashcache);
  OmHostMtdResetStats(OM_MTD_INDEX_CONFIG);
  std::string buf(kSize, '\0');
  EXPECT_EQ(OmSysCfgReadFlash(buf.data(), kSize), 0);
  EXPECT_TRUE(buf == other_);
  EXPECT_EQ(Stats(OM_MTD_INDEX_CONFIG).getinfo, 0u);
  EXPECT_EQ(flashcache[0], 0x11);
}

TEST_F(CfgPersist, ShortCacheIsReplacedFromFlash) {
  SetImage(OM_MTD_INDEX_CONFIG, image_);
  // At 100 bytes the file is shorter than an image, so the load must reject it and then replace it
  // with a full one, not just bypass it.
  omtest::WriteFile(P("/tmp/scfgdndf"), std::string(100, 'x'));
  std::string buf(kSize, '\0');
  EXPECT_EQ(OmSysCfgReadFlash(buf.data(), kSize), 0);
  EXPECT_TRUE(buf == image_);
  EXPECT_TRUE(Cache() == image_);
}

TEST_F(CfgPersist, ShortLoadFillsFlashcacheBehindWith0xFE) {
  SetImage(OM_MTD_INDEX_CONFIG, image_);
  // Only 100 bytes are asked for, so flashcache gets those from flash and 0xFE in the rest. That
  // filler differs from the 0xFF of erased flash.
  char buf[100];
  EXPECT_EQ(OmSysCfgReadFlash(buf, 100), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(flashcache), 100), image_.substr(0, 100));
  EXPECT_EQ(std::string(reinterpret_cast<char *>(flashcache) + 100, kSize - 100),
            std::string(kSize - 100, '\xFE'));
}

TEST_F(CfgPersist, SaveStoresImageAndCacheAndFreesTheLock) {
  // Clearing the counters first makes the one erase and one write counted below belong to this
  // save alone.
  OmHostMtdResetStats(OM_MTD_INDEX_CONFIG);
  std::memcpy(gOmSysCfg, image_.data(), kSize);
  EXPECT_EQ(OmSysCfgStore(), 0);
  EXPECT_TRUE(Stored() == image_);
  EXPECT_TRUE(Cache() == image_);
  EXPECT_FALSE(Exists(P("/tmp/scfgdnd")));
  const OmHostMtdStats s = Stats(OM_MTD_INDEX_CONFIG);
  EXPECT_EQ(s.erases, 1u);
  EXPECT_EQ(s.writes, 1u);
  // Another process can take the lock at once.
  auto child = RunInChild([&] {
    // This runs in a child because the test process could take the lock even if the save had kept
    // it. F_TLOCK fails at once where F_LOCK would hang the test.
    int fd = open(P("/tmp/scfgdndf").c_str(), O_RDWR);
    return lockf(fd, F_TLOCK, 0) == 0 ? 0 : 1;
  });
  EXPECT_EQ(child.status, 0);
  // And a second process reads the new image back.
  std::memset(gOmSysCfg, 0, kSize);
  // gOmSysCfg was zeroed before the fork, so a match in the child can only come from its own
  // OmSysCfgInit.
  auto reader = RunInChild([&] {
    OmSysCfgInit();
    return std::memcmp(gOmSysCfg, image_.data(), kSize) == 0 ? 0 : 1;
  });
  EXPECT_EQ(reader.status, 0);
}

TEST_F(CfgPersist, SaveGivesUpWhileAnotherProcessHoldsTheLock) {
  omtest::WriteFile(P("/tmp/scfgdndf"), other_);
  LockHolder holder(P("/tmp/scfgdndf"));
  const unsigned slept = OmHostSleptSeconds();
  int rc = 0;
  auto out = Capture([&] { rc = OmSysCfgSave2Flash(image_.data(), kSize); });
  EXPECT_EQ(rc, -1);
  // regex_match must cover the whole error output, so a fourth retry line or any extra message
  // fails the test, not just a missing one.
  const std::regex lines(
      "ERROR\\[OmApi\\] [0-9:.]+ <OmFlashApi,[0-9]+>lockf scfgdndf error : Resource temporarily unavailable, retry times=0\n"
      ".*retry times=1\n.*retry times=2\n.*>lockf scfgdndf Fail.\n");
  EXPECT_TRUE(std::regex_match(out.err, lines)) << out.err;
  // Three retries may take 3 to 12 seconds of fake time, which is one to four seconds each on
  // average.
  const unsigned waited = OmHostSleptSeconds() - slept;
  EXPECT_GE(waited, 3u);
  EXPECT_LE(waited, 12u);
  EXPECT_TRUE(Cache() == other_);
  // A fresh partition reads as 0xFF, so this shows that nothing was programmed before the lock was
  // refused.
  EXPECT_TRUE(Stored() == std::string(kSize, '\xFF'));
}

TEST_F(CfgPersist, LoadGivesUpWhileTheCacheStaysLocked) {
  omtest::WriteFile(P("/tmp/scfgdndf"), other_);
  LockHolder holder(P("/tmp/scfgdndf"));
  const unsigned slept = OmHostSleptSeconds();
  std::string buf(kSize, 'k');
  int rc = 0;
  // A locked cache file is not bypassed by reading the flash: the load backs off, then fails.
  // Unlike the save it prints nothing, and it leaves the caller's buffer alone.
  auto out = Capture([&] { rc = OmSysCfgReadFlash(buf.data(), kSize); });
  EXPECT_EQ(rc, -1);
  EXPECT_EQ(out.err, "");
  EXPECT_TRUE(buf == std::string(kSize, 'k'));
  const unsigned waited = OmHostSleptSeconds() - slept;
  EXPECT_GE(waited, 4u);
  EXPECT_LE(waited, 16u);
}

TEST_F(CfgPersist, SaveWhileTheNodePathIsHeld) {
  omtest::WriteFile(P("/tmp/scfgdndf"), other_);
  // An ordinary file blocks the node path. The save must neither remove nor overwrite it, and must
  // fail early enough that the cache file keeps its content.
  omtest::WriteFile(P("/tmp/scfgdnd"), "held");
  int rc = 0;
  auto out = Capture([&] { rc = OmSysCfgSave2Flash(image_.data(), kSize); });
  EXPECT_EQ(rc, -1);
  EXPECT_NE(out.err.find(">mknode /tmp/scfgdnd error =File exists\n"), std::string::npos) << out.err;
  EXPECT_EQ(ReadFile(P("/tmp/scfgdnd")), "held");
  EXPECT_TRUE(Cache() == other_);
  // OmFsWrite2FlashPart fails the same way without a report.
  out = Capture([&] { rc = OmFsWrite2FlashPart(image_.data(), kSize); });
  EXPECT_EQ(rc, -1);
  EXPECT_EQ(out.err, "");
}

// Every failure after the partition was opened removes the cache file, so
// the next load reads the flash. OmFsWrite2FlashPart fails alike but
// reports only a failed bad-block step.
TEST_F(CfgPersist, SaveFailuresAfterOpeningThePartition) {
  struct Case {
    unsigned fault;
    const char *report;
    bool quiet_reports_it;  // OmFsWrite2FlashPart's report too
  } cases[] = {
      {OMHOST_FAULT_GETINFO, ">skip bad block fail and goto errpoint\n", true},
      {OMHOST_FAULT_ERASE, ">ioctl MEMERASE fail: Input/output error\n", false},
      {OMHOST_FAULT_SHORT_WRITE, ">Flash write fail:", false},
  };
  // The short write has to stay the last case, because the load after the loop checks the half
  // image it leaves in the partition.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.report);
    for (const bool verbose : {false, true}) {
      SCOPED_TRACE(verbose ? "OmSysCfgSave2Flash" : "OmFsWrite2FlashPart");
      // The previous pass removed the cache file, so it is planted again for each call; otherwise
      // its absence below would prove nothing.
      omtest::WriteFile(P("/tmp/scfgdndf"), other_);
      OmHostMtdSetFaults(OM_MTD_INDEX_CONFIG, c.fault);
      int rc = 0;
      auto out = Capture([&] {
        rc = verbose ? OmSysCfgSave2Flash(image_.data(), kSize) : OmFsWrite2FlashPart(image_.data(), kSize);
      });
      EXPECT_EQ(rc, -1);
      // Compares two truths, so an unexpected report fails as well. For the erase fault the
      // verbose save must print the line and the quiet one must not.
      EXPECT_EQ(out.err.find(c.report) != std::string::npos, verbose || c.quiet_reports_it) << out.err;
      EXPECT_FALSE(Exists(P("/tmp/scfgdndf")));
      EXPECT_FALSE(Exists(P("/tmp/scfgdnd")));
      OmHostMtdSetFaults(OM_MTD_INDEX_CONFIG, 0);
    }
  }
  // The short write left half an image: the next load reads exactly that.
  std::string buf(kSize, '\0');
  // The cache file is gone, so this reads the partition: the first half is the new image, the
  // second half is still 0xFF from the erase. The load accepts that content and returns 0.
  EXPECT_EQ(OmSysCfgReadFlash(buf.data(), kSize), 0);
  EXPECT_TRUE(buf.substr(0, kSize / 2) == image_.substr(0, kSize / 2));
  EXPECT_TRUE(buf.substr(kSize / 2) == std::string(kSize / 2, '\xFF'));
}

TEST_F(CfgPersist, SaveWhoseNodeCannotBeOpenedKeepsTheCache) {
  omtest::WriteFile(P("/tmp/scfgdndf"), other_);
  // Here the failure comes before the partition is open, so the cache file must survive, unlike in
  // the cases above.
  OmHostMtdSetFaults(OM_MTD_INDEX_CONFIG, OMHOST_FAULT_OPEN);
  EXPECT_EQ(OmSysCfgSave2Flash(image_.data(), kSize), -1);
  EXPECT_TRUE(Cache() == other_);
  EXPECT_FALSE(Exists(P("/tmp/scfgdnd")));
}

TEST_F(CfgPersist, LoadFailures) {
  std::string buf(kSize, 'k');
  int rc = 0;
  // The node path is held by another operation.
  omtest::WriteFile(P("/tmp/scfgdnd"), "held");
  auto out = Capture([&] { rc = OmSysCfgReadFlash(buf.data(), kSize); });
  EXPECT_EQ(rc, -1);
  EXPECT_NE(out.err.find(">node_open error =File exists\n"), std::string::npos);
  EXPECT_TRUE(buf == std::string(kSize, 'k'));
  EXPECT_FALSE(Exists(P("/tmp/scfgdndf"))) << "a failed load leaves no cache file";
  // The failed load left the planted file in place, so the test removes it; otherwise the next
  // steps would stop at the same error.
  unlink(P("/tmp/scfgdnd").c_str());

  // The node cannot be opened: the buffer gets flashcache.
  std::memset(flashcache, 0x33, sizeof flashcache);
  OmHostMtdSetFaults(OM_MTD_INDEX_CONFIG, OMHOST_FAULT_OPEN);
  out = Capture([&] { rc = OmSysCfgReadFlash(buf.data(), kSize); });
  EXPECT_EQ(rc, -1);
  EXPECT_NE(out.err.find(">open /tmp/scfgdnd fail:Permission denied\n"), std::string::npos);
  // The buffer is overwritten although the call returns -1, so callers cannot take a failed load
  // to mean an unchanged buffer.
  EXPECT_TRUE(buf == std::string(kSize, '\x33'));

  // The bad-block step fails.
  buf.assign(kSize, 'k');
  OmHostMtdSetFaults(OM_MTD_INDEX_CONFIG, OMHOST_FAULT_GETINFO);
  out = Capture([&] { rc = OmSysCfgReadFlash(buf.data(), kSize); });
  EXPECT_EQ(rc, -1);
  EXPECT_NE(out.err.find(">(OmNandSkipBadBlock(fd,0)<0) goto errpoint\n"), std::string::npos);
  EXPECT_TRUE(buf == std::string(kSize, 'k'));

  // The read fails; OmSysCfgInit still answers 0.
  OmHostMtdSetFaults(OM_MTD_INDEX_CONFIG, OMHOST_FAULT_READ);
  EXPECT_EQ(OmSysCfgReadFlash(buf.data(), kSize), -1);
  EXPECT_EQ(OmSysCfgInit(), 0);
  EXPECT_FALSE(Exists(P("/tmp/scfgdnd")));
  EXPECT_FALSE(Exists(P("/tmp/scfgdndf")));
  EXPECT_EQ(OmSysCfgReadFlash(nullptr, kSize), -1);
  EXPECT_EQ(OmSysCfgReadFlash(buf.data(), -1), -1);
}

TEST_F(CfgPersist, LoadFromNandSkipsABadFirstBlock) {
  // Recreates the partition with block 0 marked bad, so save and load must both move on to offset
  // 16384 and agree on it.
  Partition(OM_MTD_INDEX_CONFIG, 4 * E, E, kNand, {0});
  std::memcpy(gOmSysCfg, image_.data(), kSize);
  ASSERT_EQ(OmSysCfgStore(), 0);
  EXPECT_TRUE(Image(OM_MTD_INDEX_CONFIG).substr(E, kSize) == image_);
  // With the cache file left in place the load would be served from it and never reach the bad
  // block.
  unlink(P("/tmp/scfgdndf").c_str());
  std::string buf(kSize, '\0');
  EXPECT_EQ(OmSysCfgReadFlash(buf.data(), kSize), 0);
  EXPECT_TRUE(buf == image_);
}

TEST_F(CfgPersist, MirrorNeverTouchesTheCacheFile) {
  ASSERT_EQ(OmSysMirSave2Flash(image_.data(), kSize), 0);
  EXPECT_FALSE(Exists(P("/tmp/scfgdndf")));
  EXPECT_TRUE(Image(OM_MTD_INDEX_MIRROR).substr(0, kSize) == image_);
  std::string buf(kSize, '\0');
  EXPECT_EQ(OmSysMirReadFlash(buf.data(), kSize), 0);
  EXPECT_TRUE(buf == image_);
  // Five blocks are 81920 bytes, more than the 65536 the partition holds.
  std::string big(5 * E, '\0');
  EXPECT_EQ(OmSysMirReadFlash(big.data(), 5 * E), -1) << "read past the end is short";

  struct Case {
    unsigned fault;
    const char *report;
  } cases[] = {
      {OMHOST_FAULT_GETINFO, ">(1) (OmNandSkipBadBlock(fd,0)<0) goto errpoint\n"},
      {OMHOST_FAULT_ERASE, ">(4) if(ioctl(fd, MEMERASE, &erase) != 0) goto errpoint\n"},
      {OMHOST_FAULT_SHORT_WRITE, ">(5) if(write(fd, buffer, len) != len goto errpoint \n\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.report);
    // Each round replaces the fault of the one before, so it needs clearing only once, after the
    // loop.
    OmHostMtdSetFaults(OM_MTD_INDEX_MIRROR, c.fault);
    int rc = 0;
    auto out = Capture([&] { rc = OmSysMirSave2Flash(image_.data(), kSize); });
    EXPECT_EQ(rc, -1);
    EXPECT_NE(out.err.find(c.report), std::string::npos) << out.err;
    EXPECT_FALSE(Exists(P("/tmp/scfgdnd")));
  }
  OmHostMtdSetFaults(OM_MTD_INDEX_MIRROR, 0);
}

// Two processes saving over and over: each save is whole, afterwards the
// cache file equals the partition, and a save fails only when the other
// save holds the lock (with the fake clock a refused save gives up at once).
TEST_F(CfgPersist, ConcurrentSavesStayWhole) {
  constexpr int kSaves = 200;
  auto saver = [&](const std::string &img) {
    // The image is captured by value, so the returned function does not depend on the string
    // passed to saver.
    return [&, img] {
      int refused = 0, other = 0;
      for (int i = 0; i < kSaves; ++i) {
        // The marker line goes to the captured error output next to the library's own message, so
        // one string tells both whether the save failed and whether the lock was the cause.
        const auto out = Capture([&] {
          if (OmFsWrite2FlashPart(img.data(), kSize) != 0) std::fputs("failed\n", stderr);
        });
        if (out.err.find("failed\n") == std::string::npos) continue;
        if (out.err.find(">lockf scfgdndf Fail.\n") != std::string::npos) ++refused;
        else ++other;
      }
      std::printf("%d %d\n", refused, other);
      // The children leave through _exit, which does not flush stdio, so without this the counts
      // would never reach the pipe.
      std::fflush(stdout);
      return 0;
    };
  };
  int pa[2], pb[2];
  ASSERT_EQ(pipe(pa), 0);
  ASSERT_EQ(pipe(pb), 0);
  // Output still buffered at the fork would be copied into both children and flushed into their
  // pipes ahead of the counts, which would break the sscanf below.
  std::fflush(nullptr);
  const pid_t ka = fork();
  if (ka == 0) {
    dup2(pa[1], 1);
    _exit(saver(image_)());
  }
  const pid_t kb = fork();
  if (kb == 0) {
    dup2(pb[1], 1);
    _exit(saver(other_)());
  }
  // With the parent's write ends closed, a child that dies without reporting leads to end of file,
  // and the assertion fails instead of read hanging.
  close(pa[1]);
  close(pb[1]);
  long refused = 0, other = 0;
  for (int fd : {pa[0], pb[0]}) {
    char buf[64] = {};
    // Blocks until that child has finished its 200 saves, since it prints only once at the end.
    // One byte is kept back so that buf stays terminated.
    ASSERT_GT(read(fd, buf, sizeof buf - 1), 0);
    long r = 0, o = 0;
    ASSERT_EQ(std::sscanf(buf, "%ld %ld", &r, &o), 2);
    refused += r, other += o;
    close(fd);
  }
  waitpid(ka, nullptr, 0);
  waitpid(kb, nullptr, 0);
  std::printf("concurrent saves: %d, refused by the other save: %ld, failed otherwise: %ld\n", 2 * kSaves, refused,
              other);
  EXPECT_EQ(other, 0);
  const std::string stored = Stored();
  // Either image may win, depending on which save came last, but a mix of the two may not.
  EXPECT_TRUE(stored == image_ || stored == other_);
  EXPECT_TRUE(Cache() == stored);
  EXPECT_FALSE(Exists(P("/tmp/scfgdnd")));
}

// A save cut off just before its flash write, and before its erase: the
// cache file was emptied before the partition was touched, so no load
// trusts it; the next load removes the dead save's node, reads what the
// partition holds and caches that. Without the drop, loads went on
// returning the old image from the cache file until a reboot.
TEST_F(CfgPersist, SaveKilledDuringItsEraseOrWrite) {
  for (unsigned cut : {1u, 2u}) {  // 1: the erase, 2: the write
    SCOPED_TRACE(cut);
    // Both rounds start from image_ in partition and cache, so what the first cut left behind
    // cannot affect the second.
    std::memcpy(gOmSysCfg, image_.data(), kSize);
    ASSERT_EQ(OmSysCfgStore(), 0);
    OmHostMtdCrashAt(OM_MTD_INDEX_CONFIG, cut);
    auto child = RunInChild([&] { return OmSysCfgSave2Flash(other_.data(), kSize); });
    // 137 is 128 + 9, the status of a process ended by SIGKILL.
    EXPECT_EQ(child.status, 137);
    const std::string stored = Stored();
    // Cut 1 stops before the erase, so the old image is intact. Cut 2 stops between erase and
    // write, so only 0xFF is left, which the load below still returns and caches as it is.
    EXPECT_TRUE(cut == 1 ? stored == image_ : stored == std::string(kSize, '\xFF'));
    EXPECT_EQ(Cache(), "") << "emptied before the partition was touched";
    std::string buf(kSize, '\0');
    const auto out = Capture([&] { EXPECT_EQ(OmSysCfgReadFlash(buf.data(), kSize), 0); });
    EXPECT_NE(out.err.find("remove stale node /tmp/scfgdnd\n"), std::string::npos) << out.err;
    EXPECT_TRUE(buf == stored) << "the load returns what the partition holds";
    EXPECT_TRUE(Cache() == stored);
    EXPECT_FALSE(Exists(P("/tmp/scfgdnd")));
  }
}

// The cache file cannot be emptied before the erase: the save stops with
// the flash untouched, says why, and leaves file and partition agreeing.
TEST_F(CfgPersist, SaveThatCannotDropTheCacheFileTouchesNothing) {
  std::memcpy(gOmSysCfg, image_.data(), kSize);
  ASSERT_EQ(OmSysCfgStore(), 0);
  int rc = 0;
  omtest::Output out;
  {
    // Only the first ftruncate fails, and the scope ends the fault before the checks and the
    // second save.
    omtest::FailCall fail(OMHOST_CALL_FTRUNCATE, 1, EIO);
    out = Capture([&] { rc = OmSysCfgSave2Flash(other_.data(), kSize); });
  }
  EXPECT_EQ(rc, -1);
  // errno is read after the capture and the fault guard have ended, so the save's own cleanup must
  // not have overwritten it.
  EXPECT_EQ(errno, EIO);
  EXPECT_NE(out.err.find(">truncate scfgdndf error : Input/output error\n"), std::string::npos) << out.err;
  EXPECT_TRUE(Stored() == image_);
  EXPECT_TRUE(Cache() == image_);
  EXPECT_FALSE(Exists(P("/tmp/scfgdnd")));
  // The same save succeeds once the fault is gone, which shows that the failed one left no lock or
  // node in its way.
  ASSERT_EQ(OmSysCfgSave2Flash(other_.data(), kSize), 0);
  EXPECT_TRUE(Stored() == other_ && Cache() == other_);
}

}  // namespace
