#include "flash/FlashFixture.h"

namespace {

using omtest::Capture;
using omtest::FlashTest;

class ImageStream : public FlashTest {};

TEST_F(ImageStream, OpenErasesTheWholePartitionBlockByBlock) {
  Partition(10, 2 * 65536, 65536, kNor);
  SetImage(10, std::string(2 * 65536, '\0'));
  int fd = -1;
  auto out = Capture([&] { fd = OmApiOpenImage(); });
  ASSERT_GE(fd, 0);
  EXPECT_EQ(out.err, "erase 65536\nerase 131072\n");
  EXPECT_EQ(out.out, "");
  EXPECT_EQ(Image(10), std::string(2 * 65536, '\xFF'));
  EXPECT_TRUE(omtest::Exists(P("/tmp/romfsdnd")));
  EXPECT_EQ(OmApiWriteImage(fd, "osd", 3), 3);
  EXPECT_EQ(OmApiCloseImage(fd), 0);
  EXPECT_FALSE(omtest::Exists(P("/tmp/romfsdnd")));
  EXPECT_EQ(Image(10).substr(0, 4), "osd\xFF");
}

TEST_F(ImageStream, OpenWhileAnImageIsOpenFailsAndErasesNothing) {
  Partition(10, 2 * 65536, 65536, kNor);
  omtest::WriteFile(P("/tmp/romfsdnd"), "another upload");
  auto out = Capture([] { EXPECT_EQ(OmApiOpenImage(), -1); });
  EXPECT_EQ(out.out + out.err, "");
  EXPECT_EQ(Stats(10).erases, 0u);
  EXPECT_EQ(omtest::ReadFile(P("/tmp/romfsdnd")), "another upload");
}

TEST_F(ImageStream, UploadInPiecesSkipsABadNandBlock) {
  constexpr unsigned E = 16384;
  Partition(10, 8 * E, E, kNand, {1});
  SetImage(10, std::string(8 * E, '\0'));
  const std::string data = Pattern(2 * E + E / 2, 9);
  int fd = -1;
  auto opened = Capture([&] { fd = OmApiOpenImage(); });
  ASSERT_GE(fd, 0);
  EXPECT_NE(opened.err.find("erase: "), std::string::npos) << "the bad block is reported";
  auto out = Capture([&] {
    for (size_t at = 0; at < data.size(); at += 4096)
      EXPECT_EQ(OmApiWriteImage(fd, data.data() + at, 4096), 4096);
    EXPECT_EQ(OmApiCloseImage(fd), 0);
  });
  EXPECT_EQ(out.err, "bakblock:32768");
  const std::string img = Image(10);
  EXPECT_EQ(img.substr(0, E), data.substr(0, E));
  EXPECT_EQ(img.substr(E, E), std::string(E, '\0')) << "bad block never erased or written";
  EXPECT_EQ(img.substr(2 * E, data.size() - E), data.substr(E));
  EXPECT_EQ(img.substr(E + data.size()), std::string(8 * E - E - data.size(), '\xFF'));
  EXPECT_FALSE(omtest::Exists(P("/tmp/romfsdnd")));
}

TEST_F(ImageStream, NegativePieceLengthWritesNothing) {
  Partition(10, 2 * 65536, 65536, kNor);
  int fd = -1;
  Capture([&] { fd = OmApiOpenImage(); });
  ASSERT_GE(fd, 0);
  OmHostMtdResetStats(10);
  EXPECT_EQ(OmApiWriteImage(fd, "x", -1), -1);
  EXPECT_EQ(Stats(10).writes, 0u);
  OmApiCloseImage(fd);
}

}  // namespace
