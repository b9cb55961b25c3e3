#include <cerrno>
#include <cstdint>
#include <ctime>
#include <regex>
#include <utility>

#include "flash/FlashFixture.h"

namespace {

using omtest::Capture;
using omtest::FlashTest;

// Erase block size used for most partitions here. A partition of 4 * E is 65536 bytes, with blocks
// starting at 0, 16384, 32768 and 49152; the offsets in the expected messages follow from these.
constexpr unsigned E = 16384;

class MtdAccess : public FlashTest {};

TEST_F(MtdAccess, OpenRefusesAnExistingNodeAndLeavesIt) {
  Partition(10, 4 * E, E, kNand);
  omtest::WriteFile(P("/tmp/romfsdnd"), "someone else's");
  EXPECT_EQ(OmOpenFlashFs(10), -1);
  EXPECT_EQ(omtest::ReadFile(P("/tmp/romfsdnd")), "someone else's");
}

TEST_F(MtdAccess, OpenFailuresRemoveTheNode) {
  // Must run before partition 10 is created below: the open has to fail for lack of a device and
  // still clean up its node.
  EXPECT_EQ(OmOpenFlashFs(10), -1) << "no partition behind the node";
  EXPECT_FALSE(omtest::Exists(P("/tmp/romfsdnd")));
  Partition(10, 4 * E, E, kNand);
  // Now the partition exists, so the failure comes from the information query and the node must be
  // removed on that path too.
  OmHostMtdSetFaults(10, OMHOST_FAULT_GETINFO);
  EXPECT_EQ(OmOpenFlashFs(10), -1);
  EXPECT_FALSE(omtest::Exists(P("/tmp/romfsdnd")));
  EXPECT_EQ(OmOpenFlashFs(18), -1);
  EXPECT_EQ(OmOpenFlashFs(-1), -1);
}

TEST_F(MtdAccess, EraseRunsBlockByBlockToThePartitionEnd) {
  Partition(10, 4 * 65536, 65536, kNand);
  // Zeros make the erase visible, since erased bytes read back as 0xFF.
  SetImage(10, std::string(4 * 65536, '\0'));
  const int fd = OmOpenFlashFs(10);
  ASSERT_GE(fd, 0);
  // Despite its name, this holds the partition size in bytes after an open, here 262144.
  EXPECT_EQ(flash_percentage, 4 * 65536);
  std::vector<unsigned> results;
  auto out = Capture([&] {
    // Five calls for four blocks: each erase returns the offset just past its block, and the fifth
    // returns 0 and prints nothing. Callers loop until that 0.
    for (int i = 0; i < 5; ++i) results.push_back(OmEraseFlashFs(fd));
  });
  EXPECT_EQ(results, (std::vector<unsigned>{65536, 131072, 196608, 262144, 0}));
  EXPECT_EQ(out.err, "erase 65536\nerase 131072\nerase 196608\nerase 262144\n");
  EXPECT_EQ(Image(10), std::string(4 * 65536, '\xFF'));
  EXPECT_EQ(OmCloseFlashFs(fd), 0);
  EXPECT_FALSE(omtest::Exists(P("/tmp/romfsdnd")));
}

TEST_F(MtdAccess, EraseReportsABadBlockAndMovesOn) {
  Partition(10, 4 * E, E, kNand, {1});
  const int fd = OmOpenFlashFs(10);
  ASSERT_GE(fd, 0);
  auto out = Capture([&] {
    while (OmEraseFlashFs(fd) != 0) {
    }
  });
  // Block 1 is passed over with a line that says why, never "Success".
  EXPECT_NE(out.err.find("erase 16384\nerase: Input/output error\nerase 32768\n"), std::string::npos) << out.err;
  EXPECT_EQ(out.err.find("Success"), std::string::npos);
  EXPECT_EQ(Stats(10).erased_blocks, 3u);
  OmCloseFlashFs(fd);
}

TEST_F(MtdAccess, NorWriteIsOnePlainWriteAndNoBadBlockQuestions) {
  Partition(10, 4 * E, E, kNor);
  const int fd = OmOpenFlashFs(10);
  ASSERT_GE(fd, 0);
  OmHostMtdResetStats(10);
  EXPECT_EQ(OmNandSkipBadBlock(fd, 0), 0);
  EXPECT_EQ(Stats(10).getinfo, 1u);
  EXPECT_EQ(Stats(10).badblock_queries, 0u);
  // 16484 bytes cross a block boundary, which on NAND would split the write; on NOR it stays a
  // single one.
  const std::string data = Pattern(E + 100);
  EXPECT_EQ(OmWriteFlashFs(fd, data.data(), static_cast<unsigned>(data.size())), static_cast<int>(data.size()));
  EXPECT_EQ(Stats(10).writes, 1u);
  EXPECT_EQ(Image(10).substr(0, data.size()), data);
  // A single byte at a fixed offset; only the low 8 bits of the value.
  EXPECT_EQ(OmWriteEofFlashFs(fd, E * 3 + 100, 511), 1);
  // 511 is 0x1FF, so its low 8 bits are 0xFF, or 255.
  EXPECT_EQ(static_cast<unsigned char>(Image(10)[E * 3 + 100]), 255);
  EXPECT_EQ(OmWriteEofFlashFs(fd, 4 * E + 1, 0), -1) << "position outside the partition";
  OmCloseFlashFs(fd);
}

TEST_F(MtdAccess, NandWriteFillsBlocksAndSkipsBadOnes) {
  Partition(10, 4 * E, E, kNand, {1});
  const int fd = OmOpenFlashFs(10);
  ASSERT_GE(fd, 0);
  // Erasing to the end does not move the write position: the next write still lands at offset 0.
  while (OmEraseFlashFs(fd) != 0) {
  }
  // Start in the middle of block 0: the rest of block 0, then block 2.
  const std::string first = Pattern(E / 2, 1);
  ASSERT_EQ(OmWriteFlashFs(fd, first.data(), E / 2), static_cast<int>(E / 2));
  OmHostMtdResetStats(10);
  const std::string data = Pattern(E, 2);
  int rc = 0;
  auto out = Capture([&] { rc = OmWriteFlashFs(fd, data.data(), E); });
  EXPECT_EQ(rc, static_cast<int>(E));
  // The number is where the search goes on, not the bad block itself: block 1 starts at 16384, the
  // next one at 32768.
  EXPECT_EQ(out.err, "bakblock:32768");
  // 8192 bytes finish block 0 and the other 8192 open block 2.
  EXPECT_EQ(Stats(10).writes, 2u);
  const std::string img = Image(10);
  EXPECT_EQ(img.substr(0, E / 2), first);
  EXPECT_EQ(img.substr(E / 2, E / 2), data.substr(0, E / 2));
  EXPECT_EQ(img.substr(E, E), std::string(E, '\xFF')) << "bad block untouched";
  EXPECT_EQ(img.substr(2 * E, E / 2), data.substr(E / 2));
  OmCloseFlashFs(fd);
}

TEST_F(MtdAccess, NandWriteOfTwoAndAHalfBlocks) {
  Partition(10, 4 * E, E, kNand);
  const int fd = OmOpenFlashFs(10);
  ASSERT_GE(fd, 0);
  const std::string data = Pattern(2 * E + E / 2);
  OmHostMtdResetStats(10);
  EXPECT_EQ(OmWriteFlashFs(fd, data.data(), static_cast<unsigned>(data.size())), static_cast<int>(data.size()));
  // 40960 bytes are split at block ends into 16384, 16384 and 8192.
  EXPECT_EQ(Stats(10).writes, 3u);
  EXPECT_EQ(OmWriteFlashFs(fd, data.data(), 0), 0);
  OmCloseFlashFs(fd);
}

TEST_F(MtdAccess, NandWriteWithNoUsableBlockLeft) {
  Partition(10, 4 * E, E, kNand, {2, 3});
  const int fd = OmOpenFlashFs(10);
  ASSERT_GE(fd, 0);
  const std::string data = Pattern(2 * E);
  // Fills blocks 0 and 1, leaving the position at 32768, where only bad blocks remain.
  ASSERT_EQ(OmWriteFlashFs(fd, data.data(), 2 * E), static_cast<int>(2 * E));
  OmHostMtdResetStats(10);
  int rc = 0;
  int err = 0;
  auto out = Capture([&] {
    rc = OmWriteFlashFs(fd, data.data(), 512);
    // Saved inside the capture, because later calls may overwrite errno.
    err = errno;
  });
  EXPECT_EQ(rc, -1);
  EXPECT_EQ(err, ENOSPC);
  // Skipping blocks 2 and 3 moves the position to 49152 and then 65536, the partition end, so the
  // write gives up before writing anything.
  EXPECT_EQ(out.err, "bakblock:49152bakblock:65536too many bad block over file size\n");
  EXPECT_EQ(Stats(10).writes, 0u);
  OmCloseFlashFs(fd);
}

TEST_F(MtdAccess, NandWriteThatFailsReportsFailure) {
  Partition(10, 4 * E, E, kNand);
  const int fd = OmOpenFlashFs(10);
  ASSERT_GE(fd, 0);
  OmHostMtdSetFaults(10, OMHOST_FAULT_WRITE);
  const std::string data = Pattern(2 * E);
  int rc = 0;
  auto out = Capture([&] { rc = OmWriteFlashFs(fd, data.data(), 2 * E); });
  EXPECT_EQ(rc, -1) << "lost data is never reported as written";
  EXPECT_NE(out.err.find("flash write:: "), std::string::npos);
  OmCloseFlashFs(fd);
}

TEST_F(MtdAccess, SkipBadBlockFindsTheFirstUsableBlock) {
  Partition(4, 4 * E, E, kNand, {0, 1});
  const int fd = OmOpenFlashFs(4);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(OmNandSkipBadBlock(fd, 0), static_cast<int>(2 * E));
  OmCloseFlashFs(fd);

  Partition(4, 2 * E, E, kNand, {0, 1});
  const int fd2 = OmOpenFlashFs(4);
  int rc = 0;
  auto out = Capture([&] { rc = OmNandSkipBadBlock(fd2, 0); });
  EXPECT_EQ(rc, -1);
  EXPECT_NE(out.err.find("too many bad block over file size"), std::string::npos);
  // Armed after the open, which would itself fail on this fault.
  OmHostMtdSetFaults(4, OMHOST_FAULT_GETINFO);
  out = Capture([&] { rc = OmNandSkipBadBlock(fd2, 0); });
  EXPECT_EQ(rc, -1);
  // The line number between the comma and the bracket is left unchecked, so edits to the library
  // source do not break the test.
  EXPECT_NE(out.err.find("<OmFlashApi,"), std::string::npos);
  EXPECT_NE(out.err.find(">ioctl MEMGETINFO fail: Input/output error\n"), std::string::npos);
  OmCloseFlashFs(fd2);
}

TEST_F(MtdAccess, LogLineFormat) {
  OmHostSetClock(1, 9 * 3600 + 5 * 60 + 7);
  auto out = Capture([] {
    dmsg_time("OmFlashApi", 42, "ERROR", "value %d", 7);
    dmsg_time("f", 1, "WARN", "x");
  });
  // Hours and minutes are not padded but seconds are, and the level is right-aligned to five
  // characters.
  EXPECT_EQ(out.err, "ERROR[OmApi] 9:5:07.000 <OmFlashApi,42>value 7\n"
                     " WARN[OmApi] 9:5:07.000 <f,1>x\n");
  // The time of day in UTC on any day, before 1970 too.
  const std::pair<long long, const char *> times[] = {
      {0, "0:0:00"},
      {86399, "23:59:59"},
      {365LL * 86400 + 13 * 3600 + 7 * 60 + 9, "13:7:09"},
      {-1, "23:59:59"},
      {-86400 - 3600, "23:0:00"},
      {4102444800LL + 12 * 3600 + 34 * 60 + 56, "12:34:56"},  // 2100-01-01
  };
  // Times before 1970 must wrap into the previous day: -1 gives 86399 seconds, or 23:59:59, and
  // -90000 gives 82800, or 23:0:00. A plain remainder would be negative.
  for (const auto &[t, want] : times) {
    if (sizeof(time_t) < 8 && t > INT32_MAX) continue;  // beyond a 32-bit clock
    OmHostSetClock(1, t);
    out = Capture([] { dmsg_time("f", 1, "WARN", "x"); });
    EXPECT_EQ(out.err, std::string(" WARN[OmApi] ") + want + ".000 <f,1>x\n") << t;
  }
}

}  // namespace

// Every index of the range opens, its neighbours outside are refused
// before any node is made.
TEST_F(MtdAccess, OpenTakesIndexZeroToSeventeen) {
  for (int index : {0, 1, 16, 17}) {
    SCOPED_TRACE(index);
    Partition(index, 4 * E, E, kNand);
    const int fd = OmOpenFlashFs(index);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(flash_percentage, static_cast<int>(4 * E));
    EXPECT_EQ(OmCloseFlashFs(fd), 0);
  }
  for (int index : {-1, 18}) {
    SCOPED_TRACE(index);
    Partition(index < 0 ? 0 : index, 4 * E, E, kNand);
    errno = 0;
    EXPECT_EQ(OmOpenFlashFs(index), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_FALSE(omtest::Exists(P("/tmp/romfsdnd")));
  }
}
