/*
 * Drives the image upload stream on a simulated flash partition and checks what ends up in the raw
 * flash. Opening erases the partition and creates /tmp/romfsdnd, pieces are then written one after
 * another, and closing writes out what is still held back and removes that file. While the file
 * exists another open is refused, so a stream has to be closed before the next one starts. The
 * tests compare the raw image, the operation counters and the messages on stderr.
 */
#include <cerrno>

#include "flash/FlashFixture.h"

namespace {

using omtest::Capture;
using omtest::FlashTest;

class ImageStream : public FlashTest {};

TEST_F(ImageStream, OpenErasesTheWholePartitionBlockByBlock) {
  Partition(10, 2 * 65536, 65536, kNor);
  // Filled with zeros beforehand, so that erased bytes (0xFF) can be told from bytes that were
  // never touched.
  SetImage(10, std::string(2 * 65536, '\0'));
  int fd = -1;
  auto out = Capture([&] { fd = OmApiOpenImage(); });
  ASSERT_GE(fd, 0);
  // Each line gives the offset at the end of the block just erased: 65536, then 131072 for the
  // second of two blocks.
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
  // The file alone marks an image as open; its text must survive, so the refused open may neither
  // truncate nor remove it.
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
  // Two and a half blocks are 40960 bytes, exactly ten pieces of 4096, so the loop below never
  // reads past the end of the data.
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
  // Block 1 is the bad one, and 32768 is its end, 2 * 16384, where the data goes on.
  EXPECT_EQ(out.err, "bakblock:32768");
  const std::string img = Image(10);
  EXPECT_EQ(img.substr(0, E), data.substr(0, E));
  EXPECT_EQ(img.substr(E, E), std::string(E, '\0')) << "bad block never erased or written";
  EXPECT_EQ(img.substr(2 * E, data.size() - E), data.substr(E));
  // The skipped block shifts the end of the data by E, to 16384 + 40960 = 57344; from there on the
  // flash is only erased.
  EXPECT_EQ(img.substr(E + data.size()), std::string(8 * E - E - data.size(), '\xFF'));
  EXPECT_FALSE(omtest::Exists(P("/tmp/romfsdnd")));
}

// NAND programs whole pages: pieces of any size are gathered into pages,
// and the close writes the last one filled up with 0xFF.
TEST_F(ImageStream, PiecesOfAnySizeBecomeWholePages) {
  constexpr unsigned E = 16384;
  // The last size exceeds the 33580 bytes of data, so that round hands over everything in a single
  // call.
  for (unsigned piece : {1000u, 812u, 1u << 16}) {
    SCOPED_TRACE(piece);
    Partition(10, 8 * E, E, kNand, {1});
    SetImage(10, std::string(8 * E, '\0'));
    const std::string data = Pattern(2 * E + 812, 8);
    int fd = -1;
    Capture([&] { fd = OmApiOpenImage(); });
    ASSERT_GE(fd, 0);
    // Reset after the open, so that the counters cover the pieces and the close alone.
    OmHostMtdResetStats(10);
    auto out = Capture([&] {
      for (size_t at = 0; at < data.size(); at += piece) {
        const int n = static_cast<int>(std::min<size_t>(piece, data.size() - at));
        EXPECT_EQ(OmApiWriteImage(fd, data.data() + at, n), n);
      }
      EXPECT_EQ(OmApiCloseImage(fd), 0);
    });
    EXPECT_EQ(out.err, "bakblock:32768");
    // The tail of 812 bytes is filled up with 212 bytes of 0xFF to 1024; the two full blocks
    // before it need no filling.
    EXPECT_EQ(Stats(10).bytes_written, 2 * E + 1024) << "whole pages only";
    const std::string img = Image(10);
    EXPECT_EQ(img.substr(0, E), data.substr(0, E));
    EXPECT_EQ(img.substr(E, E), std::string(E, '\0'));
    // The 17196 bytes after the first block and 15572 bytes of 0xFF make up exactly the two blocks
    // behind the bad one.
    EXPECT_EQ(img.substr(2 * E, 2 * E), data.substr(E) + std::string(E - 812, '\xFF'));
    std::string back(data.size(), '\0');
    // The raw image has a gap at the bad block, so the reader must skip the same block to return
    // the data in one piece.
    EXPECT_EQ(OmFsReadOsdPartition(back.data(), static_cast<int>(back.size())), 0);
    EXPECT_EQ(back, data);
  }
}

// The last page is written at the close: when that fails, the close says
// so instead of reporting a complete image.
TEST_F(ImageStream, CloseFailsWhenTheLastPageCannotBeWritten) {
  Partition(10, 8 * 16384, 16384, kNand);
  int fd = -1;
  Capture([&] { fd = OmApiOpenImage(); });
  ASSERT_GE(fd, 0);
  EXPECT_EQ(OmApiWriteImage(fd, "osd", 3), 3);
  EXPECT_EQ(Stats(10).writes, 0u) << "a part of a page is held back";
  // Armed only after the piece was accepted, so the close is the first call to meet the fault.
  OmHostMtdSetFaults(10, OMHOST_FAULT_WRITE);
  int rc = 0;
  auto out = Capture([&] { rc = OmApiCloseImage(fd); });
  EXPECT_EQ(rc, -1);
  EXPECT_EQ(out.err, "flash write:: Input/output error\n");
  EXPECT_FALSE(omtest::Exists(P("/tmp/romfsdnd")));
  // Nothing of that stream is left to a later one.
  OmHostMtdSetFaults(10, 0);
  // This open works only because the failed close removed the marker file. Closing without a piece
  // must then write nothing, which shows that the three held bytes were dropped.
  Capture([&] { fd = OmApiOpenImage(); });
  OmHostMtdResetStats(10);
  EXPECT_EQ(OmApiCloseImage(fd), 0);
  EXPECT_EQ(Stats(10).writes, 0u);
}

// A byte placed at a fixed offset comes after the pieces: the page held
// back goes where the stream stood, not to that offset.
TEST_F(ImageStream, HeldPageIsWrittenBeforeAByteAtAnOffset) {
  Partition(10, 8 * 16384, 16384, kNand);
  int fd = -1;
  Capture([&] { fd = OmApiOpenImage(); });
  ASSERT_GE(fd, 0);
  EXPECT_EQ(OmApiWriteImage(fd, "osd", 3), 3);
  // Cleared first, so that the EINVAL checked below comes from this call.
  errno = 0;
  EXPECT_EQ(OmWriteEofFlashFs(fd, 1000, 'A'), -1) << "one byte is never a whole NAND page";
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(OmApiCloseImage(fd), 0);
  // The held bytes land at offset 0, and offset 1000 stays 0xFF: the refused byte left no trace
  // and did not spoil the stream.
  EXPECT_EQ(Image(10).substr(0, 1024), "osd" + std::string(1021, '\xFF'));
}

TEST_F(ImageStream, NegativePieceLengthWritesNothing) {
  Partition(10, 2 * 65536, 65536, kNor);
  int fd = -1;
  Capture([&] { fd = OmApiOpenImage(); });
  ASSERT_GE(fd, 0);
  OmHostMtdResetStats(10);
  // Converted to an unsigned size, -1 would become the largest count there is, so it must be
  // refused before it is used as one.
  EXPECT_EQ(OmApiWriteImage(fd, "x", -1), -1);
  EXPECT_EQ(Stats(10).writes, 0u);
  OmApiCloseImage(fd);
}

}  // namespace
