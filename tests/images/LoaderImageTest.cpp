/*
 * Writes and reads back the image on partition 8 of a simulated flash device and checks return
 * codes, erase and write counters, and the bytes left on the device. A test first lays down a
 * geometry with Partition, may plant old contents, and then calls OmFsWriteLoaderPartition or
 * OmFsReadLoaderPartition. Refusals must leave the stored bytes and the counters alone. The
 * library reaches the partition through a node at /tmp/lddnd, which has to be gone again after
 * success and failure alike.
 */
#include <cerrno>

#include "flash/FlashFixture.h"

namespace {

using omtest::Capture;
using omtest::FlashTest;

class LoaderImage : public FlashTest {};

TEST_F(LoaderImage, EraseOfEightKiBIsRefusedOnLargerBlocks) {
  // The 8192 bytes would be an eighth of one 65536-byte block, so erasing them alone is impossible
  // and the call fails with EINVAL before it touches the flash.
  Partition(8, 65536, 65536, kNor);
  int rc = 0;
  const std::string data = Pattern(8192);
  errno = 0;
  auto out = Capture([&] { rc = OmFsWriteLoaderPartition(data.data(), 8192); });
  EXPECT_EQ(rc, -1);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(meminfo.erasesize, 65536u) << "the geometry that refused it";
  EXPECT_EQ(out.out, "");
  EXPECT_EQ(out.err, "");
  EXPECT_EQ(Stats(8).erases, 0u);
  EXPECT_EQ(Stats(8).writes, 0u);
  EXPECT_FALSE(omtest::Exists(P("/tmp/lddnd")));
}

TEST_F(LoaderImage, EightKiBOnFourKiBBlocksFromTheFirstUsableBlock) {
  // With block 0 bad, the image belongs in blocks 1 and 2, bytes 4096 to 12287. The old zeros
  // around it show that nothing else was erased.
  Partition(8, 16 * 4096, 4096, kNand, {0});
  SetImage(8, std::string(16 * 4096, '\0'));
  OmHostMtdResetStats(8);
  const std::string data = Pattern(8192, 5);
  int rc = 0;
  auto out = Capture([&] { rc = OmFsWriteLoaderPartition(data.data(), 8192); });
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(out.out + out.err, "");
  const auto s = Stats(8);
  // Both blocks go in a single erase request: 8192 / 4096 = 2 blocks.
  EXPECT_EQ(s.erases, 1u);
  EXPECT_EQ(s.erased_blocks, 2u);
  EXPECT_EQ(s.writes, 2u) << "one write per block";
  const std::string img = Image(8);
  EXPECT_EQ(img.substr(0, 4096), std::string(4096, '\0'));
  EXPECT_EQ(img.substr(4096, 8192), data);
  EXPECT_EQ(img.substr(3 * 4096), std::string(13 * 4096, '\0'));
  EXPECT_FALSE(omtest::Exists(P("/tmp/lddnd")));

  std::string back(8192, '\0');
  EXPECT_EQ(OmFsReadLoaderPartition(back.data(), 8192), 0);
  EXPECT_EQ(back, data);
  // The 15 blocks from block 1 on hold 61440 bytes; asking for one more must fail.
  std::string tail(15 * 4096 + 1, '\0');
  EXPECT_EQ(OmFsReadLoaderPartition(tail.data(), static_cast<int>(tail.size())), -1);
  EXPECT_FALSE(omtest::Exists(P("/tmp/lddnd")));
}

// NAND programs whole pages: the last one is filled up with 0xFF, and the
// read gives back exactly the image.
TEST_F(LoaderImage, LastPageIsFilledUpOnNand) {
  Partition(8, 8 * 8192, 8192, kNand, {0});
  const std::string data = Pattern(5000, 7);
  int rc = 0;
  auto out = Capture([&] { rc = OmFsWriteLoaderPartition(data.data(), 5000); });
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(out.out + out.err, "");
  // 5000 bytes are filled up to 5120, the next multiple of 512. The image check below cannot show
  // this, because erased flash reads as 0xFF too.
  EXPECT_EQ(Stats(8).bytes_written, 5120u);
  EXPECT_EQ(Image(8).substr(8192, 8192), data + std::string(8192 - 5000, '\xFF'));
  std::string back(5000, '\0');
  EXPECT_EQ(OmFsReadLoaderPartition(back.data(), 5000), 0);
  EXPECT_EQ(back, data);
}

// A bad block inside the 8192 bytes would end the erase half way, with the
// stored loader already erased in front of it.
TEST_F(LoaderImage, BadBlockInsideTheErasedRangeIsRefusedFirst) {
  Partition(8, 16 * 4096, 4096, kNand, {1});
  SetImage(8, std::string(16 * 4096, '\0'));
  OmHostMtdResetStats(8);
  const std::string data = Pattern(8192, 5);
  errno = 0;
  EXPECT_EQ(OmFsWriteLoaderPartition(data.data(), 8192), -1);
  EXPECT_EQ(errno, EIO);
  EXPECT_EQ(Image(8), std::string(16 * 4096, '\0'));
  EXPECT_FALSE(omtest::Exists(P("/tmp/lddnd")));
}

TEST_F(LoaderImage, LongerImageIsRefusedBeforeAnythingIsErased) {
  Partition(8, 65536, 4096, kNor);
  const std::string data = Pattern(8193);
  EXPECT_EQ(OmFsWriteLoaderPartition(data.data(), 8193), -1);
  EXPECT_EQ(OmFsWriteLoaderPartition(data.data(), -1), -1);
  EXPECT_EQ(Stats(8).erases, 0u);
  EXPECT_EQ(Stats(8).writes, 0u);
}

TEST_F(LoaderImage, FailuresRemoveTheNodeAndLeaveOthersAlone) {
  Partition(8, 65536, 4096, kNor);
  const std::string data = Pattern(100);
  char buf[100];

  // A file already at the node's path belongs to someone else, so both calls must fail and leave
  // its contents as they were.
  omtest::WriteFile(P("/tmp/lddnd"), "busy");
  EXPECT_EQ(OmFsWriteLoaderPartition(data.data(), 100), -1);
  EXPECT_EQ(OmFsReadLoaderPartition(buf, 100), -1);
  EXPECT_EQ(omtest::ReadFile(P("/tmp/lddnd")), "busy");
  // Left in place, it would make the calls below fail before they reach the fault being tested.
  std::remove(P("/tmp/lddnd").c_str());

  for (unsigned fault : {OMHOST_FAULT_OPEN, OMHOST_FAULT_GETINFO, OMHOST_FAULT_ERASE,
                         OMHOST_FAULT_SHORT_WRITE}) {
    SCOPED_TRACE(fault);
    OmHostMtdSetFaults(8, fault);
    auto out = Capture([&] { EXPECT_EQ(OmFsWriteLoaderPartition(data.data(), 100), -1); });
    // The geometry fault may print on standard error; its text is not checked here.
    if (fault != OMHOST_FAULT_GETINFO) EXPECT_EQ(out.err, "");
    EXPECT_FALSE(omtest::Exists(P("/tmp/lddnd")));
  }
  OmHostMtdSetFaults(8, OMHOST_FAULT_READ);
  EXPECT_EQ(OmFsReadLoaderPartition(buf, 100), -1);
  EXPECT_FALSE(omtest::Exists(P("/tmp/lddnd")));
}

}  // namespace
