#include "flash/FlashFixture.h"

namespace {

using omtest::Capture;
using omtest::FlashTest;

// The erase block size, used as the unit for lengths below; the partition is 8 * 16384 = 131072
// bytes.
constexpr unsigned E = 16384;
constexpr unsigned kBlocks = 8;
// The first line goes out before any step that can fail, so failing calls print it too. A
// successful call prints exactly the three lines of kDone.
constexpr char kEnter[] = "enter OmFsWriteOsdPartition\n";
constexpr char kDone[] =
    "enter OmFsWriteOsdPartition\nenter middle\nleave OmFsWriteOsdPartition\n";
constexpr char kErrorLine[] = "OmFsWriteOsdPartition Error.\n";

class OsdImage : public FlashTest {
 protected:
  // A NAND partition whose old contents (all zero) show what was erased.
  void Osd(std::vector<unsigned> bad = {}, bool any_write_size = true) {
    Partition(10, kBlocks * E, E, kNand, bad);
    // A write size of 1 switches off the filling of the last page, so bytes_written equals the
    // image's length. Tests about pages pass false and keep the page size or set their own.
    if (any_write_size) OmHostMtdSetWriteSize(10, 1);
    SetImage(10, std::string(kBlocks * E, '\0'));
    // Clearing the counters after the old contents are planted makes the figures belong to the
    // library call alone.
    OmHostMtdResetStats(10);
  }
  // Returns the library's result and replaces *out, so one Output can serve several calls in a
  // row.
  int Write(const std::string &data, omtest::Output *out) {
    int rc = 0;
    *out = Capture([&] { rc = OmFsWriteOsdPartition(data.data(), data.size()); });
    return rc;
  }
};

TEST_F(OsdImage, ErasesTheBlocksTheImageNeedsAndWritesKiBPieces) {
  struct Case {
    // Blocks are rounded up, but an empty image still erases one. E + 1 bytes take 2 blocks and 16
    // + 1 writes; 2500 bytes take one block and writes of 1024, 1024 and 452 bytes.
    unsigned length, blocks, writes;
  } cases[] = {{0, 1, 0}, {E, 1, E / 1024}, {E + 1, 2, E / 1024 + 1}, {2 * 1024 + 452, 1, 3}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.length);
    Osd();
    const std::string data = Pattern(c.length);
    omtest::Output out;
    EXPECT_EQ(Write(data, &out), 0);
    EXPECT_EQ(out.out, kDone);
    EXPECT_EQ(out.err, "");
    const auto s = Stats(10);
    EXPECT_EQ(s.erases, c.blocks) << "one request per block";
    EXPECT_EQ(s.erased_blocks, c.blocks);
    EXPECT_EQ(s.writes, c.writes);
    EXPECT_EQ(s.bytes_written, c.length);
    const std::string img = Image(10);
    EXPECT_EQ(img.substr(0, c.length), data);
    // Behind the image the last block stays erased, and the blocks after it keep their zeros. When
    // the image fills its block exactly, this compares two empty strings.
    EXPECT_EQ(img.substr(c.length, c.blocks * E - c.length), std::string(c.blocks * E - c.length, '\xFF'));
    EXPECT_EQ(img.substr(c.blocks * E), std::string((kBlocks - c.blocks) * E, '\0'));
    EXPECT_FALSE(omtest::Exists(P("/tmp/scfgdnd")));
  }
}

TEST_F(OsdImage, StartsAtTheFirstUsableBlockAndReadsBack) {
  Osd({0});
  // 17384 bytes need two blocks, which are blocks 1 and 2 because block 0 is bad.
  const std::string data = Pattern(E + 1000, 3);
  omtest::Output out;
  ASSERT_EQ(Write(data, &out), 0);
  const std::string img = Image(10);
  EXPECT_EQ(img.substr(0, E), std::string(E, '\0')) << "bad block 0 untouched";
  EXPECT_EQ(img.substr(E, data.size()), data);
  EXPECT_EQ(Stats(10).erased_blocks, 2u);

  std::string back(data.size(), '\0');
  EXPECT_EQ(OmFsReadOsdPartition(back.data(), static_cast<int>(back.size())), 0);
  EXPECT_EQ(back, data);
  EXPECT_FALSE(omtest::Exists(P("/tmp/scfgdnd")));
  // The image's read starts at block 1, so the partition holds one block less.
  std::string tail((kBlocks - 1) * E + 1, '\0');
  EXPECT_EQ(OmFsReadOsdPartition(tail.data(), static_cast<int>(tail.size())), -1);
  // One byte less is exactly the seven blocks from block 1 on, 114688 bytes, and must succeed.
  EXPECT_EQ(OmFsReadOsdPartition(tail.data(), static_cast<int>(tail.size()) - 1), 0);
  EXPECT_FALSE(omtest::Exists(P("/tmp/scfgdnd")));
}

// NAND programs whole pages: pieces of 1024 bytes, or of a whole page
// where pages are larger, and the last page filled up with 0xFF.
TEST_F(OsdImage, PiecesAreWholePagesOnNand) {
  struct Case {
    // With 512-byte pages, 2500 bytes go out as 1024 + 1024 + 512, the last 452 filled up to a
    // page. With 2048-byte pages, 4196 bytes become three whole pages, 6144 bytes. An image of
    // exactly 1024 bytes gets no filling.
    unsigned writesize, length, writes, bytes;
  } cases[] = {{512, 2 * 1024 + 452, 3, 2 * 1024 + 512}, {2048, 2 * 2048 + 100, 3, 3 * 2048}, {512, 1024, 1, 1024}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.writesize);
    Osd({}, false);
    OmHostMtdSetWriteSize(10, c.writesize);
    const std::string data = Pattern(c.length, 4);
    omtest::Output out;
    EXPECT_EQ(Write(data, &out), 0);
    EXPECT_EQ(out.out, kDone);
    EXPECT_EQ(Stats(10).writes, c.writes);
    // This count is what proves the filling; in the image, filled and merely erased bytes are both
    // 0xFF.
    EXPECT_EQ(Stats(10).bytes_written, c.bytes);
    EXPECT_EQ(Image(10).substr(0, E), data + std::string(E - c.length, '\xFF'));
    std::string back(c.length, '\0');
    EXPECT_EQ(OmFsReadOsdPartition(back.data(), static_cast<int>(back.size())), 0);
    EXPECT_EQ(back, data);
  }
}

// Bad blocks inside the image are stepped over, neither erased nor
// written, as nandwrite stores an image; the read steps over them too.
TEST_F(OsdImage, BadBlocksInsideTheImageAreSteppedOver) {
  Osd({1, 3}, false);
  // 33768 bytes need three blocks, and with 1 and 3 bad they land in blocks 0, 2 and 4.
  const std::string data = Pattern(2 * E + 1000, 6);
  omtest::Output out;
  ASSERT_EQ(Write(data, &out), 0);
  EXPECT_EQ(out.out, kDone);
  const auto s = Stats(10);
  EXPECT_EQ(s.erases, 3u);
  EXPECT_EQ(s.erased_blocks, 3u);
  const std::string img = Image(10);
  EXPECT_EQ(img.substr(0, E), data.substr(0, E));
  EXPECT_EQ(img.substr(E, E), std::string(E, '\0')) << "bad block 1 untouched";
  // The data goes on without a gap: its second block's worth is stored at 2 * E, behind the bad
  // block.
  EXPECT_EQ(img.substr(2 * E, E), data.substr(E, E));
  EXPECT_EQ(img.substr(3 * E, E), std::string(E, '\0')) << "bad block 3 untouched";
  EXPECT_EQ(img.substr(4 * E, E), data.substr(2 * E) + std::string(E - 1000, '\xFF'));
  EXPECT_EQ(img.substr(5 * E), std::string(3 * E, '\0')) << "nothing erased behind the image";
  std::string back(data.size(), '\0');
  EXPECT_EQ(OmFsReadOsdPartition(back.data(), static_cast<int>(back.size())), 0);
  EXPECT_EQ(back, data);
}

TEST_F(OsdImage, NodeAndOpenFailuresArePrintedOnStandardOutput) {
  Osd();
  omtest::WriteFile(P("/tmp/scfgdnd"), "held by a configuration save");
  omtest::Output out;
  EXPECT_EQ(Write("x", &out), -1);
  // The node step fails on the existing file, and the call stops before it opens the partition.
  EXPECT_EQ(out.out, std::string(kEnter) + "open error =File exists\n");
  EXPECT_EQ(omtest::ReadFile(P("/tmp/scfgdnd")), "held by a configuration save");
  // Otherwise the next write would fail on this file again and not reach the open fault.
  std::remove(P("/tmp/scfgdnd").c_str());

  OmHostMtdSetFaults(10, OMHOST_FAULT_OPEN);
  EXPECT_EQ(Write("x", &out), -1);
  // The second message belongs to opening the node. By then the call has created it, so it must
  // also remove it.
  EXPECT_EQ(out.out, std::string(kEnter) + "open2 error =Permission denied\n");
  EXPECT_FALSE(omtest::Exists(P("/tmp/scfgdnd")));
  EXPECT_EQ(Stats(10).erases, 0u);
}

// The whole write and the streamed upload write one partition through two
// node paths: a whole write during an upload is refused before it erases,
// and the upload's node and work stay as they were. (The other order, and
// other processes, are the image schedule explorer's.)
TEST_F(OsdImage, WholeWriteAndUploadExcludeEachOther) {
  Osd();
  omtest::Output out;
  int fd = -1;
  Capture([&] { fd = OmApiOpenImage(); });
  ASSERT_GE(fd, 0);
  const std::string piece = Pattern(E, 5);
  ASSERT_EQ(OmApiWriteImage(fd, piece.data(), static_cast<int>(piece.size())), static_cast<int>(E));
  OmHostMtdResetStats(10);
  EXPECT_EQ(Write(Pattern(E, 6), &out), -1);
  EXPECT_EQ(out.out, std::string(kEnter) + "open error =File exists\n");
  EXPECT_EQ(Stats(10).erases, 0u);
  EXPECT_EQ(Stats(10).writes, 0u);
  EXPECT_FALSE(omtest::Exists(P("/tmp/scfgdnd")));
  EXPECT_TRUE(omtest::Exists(P("/tmp/romfsdnd"))) << "the upload's node was taken";
  EXPECT_EQ(OmApiCloseImage(fd), 0);
  EXPECT_EQ(Image(10).substr(0, E), piece);
}

TEST_F(OsdImage, FailuresAfterTheOpenTakeTheErrorExit) {
  // From the open onwards, failures share one exit, which prints an error line on both standard
  // output and standard error and removes the node.
  struct Case {
    const char *name;
    unsigned faults;
    std::vector<unsigned> bad;
    unsigned length;
    const char *first_log;  // the bad-block step's own line, when it failed
  } cases[] = {
      {"erase refused", OMHOST_FAULT_ERASE, {}, 100, nullptr},
      {"write fails", OMHOST_FAULT_WRITE, {}, 100, nullptr},
      {"no usable block", 0, {0, 1, 2, 3, 4, 5, 6, 7}, 100, "too many bad block over file size"},
      {"geometry unknown", OMHOST_FAULT_GETINFO, {}, 100, "ioctl MEMGETINFO fail: "},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Osd(c.bad);
    OmHostMtdSetFaults(10, c.faults);
    omtest::Output out;
    EXPECT_EQ(Write(Pattern(c.length), &out), -1);
    // sizeof counts the terminating zero of the array, hence the - 1 here and in the next check.
    EXPECT_EQ(out.out.substr(0, sizeof kEnter - 1), kEnter);
    EXPECT_EQ(out.out.substr(out.out.size() - (sizeof kErrorLine - 1)), kErrorLine);
    const auto err_at = out.err.find(">OmFsWriteOsdPartition Error.\n");
    EXPECT_NE(err_at, std::string::npos);
    // The specific cause has to come before the general error line. If it is missing, find gives
    // npos, which is not below err_at, so that fails as well.
    if (c.first_log) EXPECT_LT(out.err.find(c.first_log), err_at);
    EXPECT_FALSE(omtest::Exists(P("/tmp/scfgdnd")));
  }
}

// Erasing first and failing later would cost the stored image for nothing:
// what counts is the room in usable blocks.
TEST_F(OsdImage, ImageLongerThanThePartitionErasesNothing) {
  // Pairs on both sides of the limit: one bad block leaves 7 * 16384 = 114688 bytes and two leave
  // 98304. Exactly that much fits, and one byte more is refused.
  struct Case {
    std::vector<unsigned> bad;
    unsigned length;
    int rc;
  } cases[] = {{{0}, (kBlocks - 1) * E + 1, -1}, {{0}, (kBlocks - 1) * E, 0},
               {{2, 5}, (kBlocks - 2) * E + 1, -1}, {{2, 5}, (kBlocks - 2) * E, 0}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.length);
    Osd(c.bad);
    omtest::Output out;
    EXPECT_EQ(Write(Pattern(c.length), &out), c.rc);
    if (c.rc == 0) continue;
    // "enter middle" is absent, so the call gave up before it got that far.
    EXPECT_EQ(out.out, std::string(kEnter) + kErrorLine);
    EXPECT_EQ(Stats(10).erases, 0u);
    EXPECT_EQ(Stats(10).writes, 0u);
  }
  // A fresh partition puts the counters back to zero, and with block 0 bad the three bytes written
  // at the end must show up at offset E.
  Osd({0});
  omtest::Output out;

  // OmApiUploadOsd is the same write; a negative length is just too long.
  out = Capture([] { EXPECT_EQ(OmApiUploadOsd("abc", -1), -1); });
  EXPECT_EQ(out.out, std::string(kEnter) + kErrorLine);
  EXPECT_EQ(Stats(10).erases, 0u);
  out = Capture([] { EXPECT_EQ(OmApiUploadOsd("abc", 3), 0); });
  EXPECT_EQ(out.out, kDone);
  EXPECT_EQ(Image(10).substr(E, 3), "abc");
}

}  // namespace
