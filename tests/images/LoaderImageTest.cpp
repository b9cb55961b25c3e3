#include "flash/FlashFixture.h"

namespace {

using omtest::Capture;
using omtest::FlashTest;

class LoaderImage : public FlashTest {};

TEST_F(LoaderImage, EraseOfEightKiBIsRefusedOnLargerBlocks) {
  Partition(8, 65536, 65536, kNor);
  int rc = 0;
  const std::string data = Pattern(8192);
  auto out = Capture([&] { rc = OmFsWriteLoaderPartition(data.data(), 8192); });
  EXPECT_EQ(rc, -1);
  EXPECT_EQ(out.out, "");
  EXPECT_EQ(out.err, "");
  EXPECT_EQ(Stats(8).erases, 0u);
  EXPECT_EQ(Stats(8).writes, 0u);
  EXPECT_FALSE(omtest::Exists(P("/tmp/lddnd")));
}

TEST_F(LoaderImage, EightKiBOnFourKiBBlocksFromTheFirstUsableBlock) {
  Partition(8, 16 * 4096, 4096, kNand, {0});
  SetImage(8, std::string(16 * 4096, '\0'));
  OmHostMtdResetStats(8);
  const std::string data = Pattern(8192, 5);
  int rc = 0;
  auto out = Capture([&] { rc = OmFsWriteLoaderPartition(data.data(), 8192); });
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(out.out + out.err, "");
  const auto s = Stats(8);
  EXPECT_EQ(s.erases, 1u);
  EXPECT_EQ(s.erased_blocks, 2u);
  EXPECT_EQ(s.writes, 1u);
  const std::string img = Image(8);
  EXPECT_EQ(img.substr(0, 4096), std::string(4096, '\0'));
  EXPECT_EQ(img.substr(4096, 8192), data);
  EXPECT_EQ(img.substr(3 * 4096), std::string(13 * 4096, '\0'));
  EXPECT_FALSE(omtest::Exists(P("/tmp/lddnd")));

  std::string back(8192, '\0');
  EXPECT_EQ(OmFsReadLoaderPartition(back.data(), 8192), 0);
  EXPECT_EQ(back, data);
  std::string tail(15 * 4096 + 1, '\0');
  EXPECT_EQ(OmFsReadLoaderPartition(tail.data(), static_cast<int>(tail.size())), -1);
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

  omtest::WriteFile(P("/tmp/lddnd"), "busy");
  EXPECT_EQ(OmFsWriteLoaderPartition(data.data(), 100), -1);
  EXPECT_EQ(OmFsReadLoaderPartition(buf, 100), -1);
  EXPECT_EQ(omtest::ReadFile(P("/tmp/lddnd")), "busy");
  std::remove(P("/tmp/lddnd").c_str());

  for (unsigned fault : {OMHOST_FAULT_OPEN, OMHOST_FAULT_GETINFO, OMHOST_FAULT_ERASE,
                         OMHOST_FAULT_SHORT_WRITE}) {
    SCOPED_TRACE(fault);
    OmHostMtdSetFaults(8, fault);
    auto out = Capture([&] { EXPECT_EQ(OmFsWriteLoaderPartition(data.data(), 100), -1); });
    if (fault != OMHOST_FAULT_GETINFO) EXPECT_EQ(out.err, "");
    EXPECT_FALSE(omtest::Exists(P("/tmp/lddnd")));
  }
  OmHostMtdSetFaults(8, OMHOST_FAULT_READ);
  EXPECT_EQ(OmFsReadLoaderPartition(buf, 100), -1);
  EXPECT_FALSE(omtest::Exists(P("/tmp/lddnd")));
}

}  // namespace
