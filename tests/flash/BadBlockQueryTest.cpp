// A bad-block query that fails is no answer: every whole-partition
// operation and the streamed upload stop at it, say which query failed,
// and neither erase, write nor return anything after it. And each image
// write asks about each block once.
#include <cerrno>
#include <functional>
#include <string>

#include "flash/FlashFixture.h"
#include "support/CallFaults.h"

namespace {

using omtest::Capture;
using omtest::Exists;
using omtest::FailCall;

constexpr unsigned E = 16384;
constexpr unsigned kBlocks = 8;
constexpr unsigned kLoaderLength = 8192;
constexpr unsigned kLoaderE = 4096;  // the loader spans two blocks
constexpr char kQueryFailed[] = ">ioctl MEMGETBADBLOCK fail: Input/output error\n";

class BadBlockQuery : public omtest::FlashTest {
 protected:
  void SetUp() override { Fresh(); }
  // Every partition NAND with all blocks usable, each block holding its
  // own pattern, so that bytes of the wrong block show; no cache file.
  void Fresh() {
    std::remove(P("/tmp/scfgdndf").c_str());
    for (const auto &[index, erasesize] : kParts) {
      Partition(index, kBlocks * erasesize, erasesize, kNand);
      OmHostMtdSetWriteSize(index, 1);
      std::string img;
      for (unsigned b = 0; b < kBlocks; ++b) img += Pattern(erasesize, 10 + b);
      SetImage(index, img);
      old_[index] = img;
      OmHostMtdResetStats(index);
    }
  }
  void TearDown() override { OmHostClearCallFaults(); }

  static constexpr std::pair<int, unsigned> kParts[] = {
      {OM_MTD_INDEX_CONFIG, E}, {OM_MTD_INDEX_MIRROR, E}, {OM_MTD_INDEX_LOADER, kLoaderE}, {OM_MTD_INDEX_OSD, E}};
  std::string old_[OM_MTD_INDEX_OSD + 1];
};

struct Row {
  const char *name;
  int index;
  unsigned long nth_ioctl;  // the failing query among the operation's ioctls
  unsigned erased;          // blocks erased before it
  std::function<int(std::string &buffer)> run;  // the operation's result
  const char *node;
};

int StreamUpload(const std::string &data) {
  const int fd = OmApiOpenImage();
  if (fd < 0) return -1;
  const int n = OmApiWriteImage(fd, data.data(), static_cast<int>(data.size()));
  const int closed = OmApiCloseImage(fd);
  return n == static_cast<int>(data.size()) && closed == 0 ? 0 : -1;
}

// The first query is block 0's, asked after the geometry; the third ioctl
// of a write or a read is block 1's query; a streamed upload's open asks
// about each block before it erases it. Taken for a bad
// block, either answer put the image into, or read it from, the next one.
TEST_F(BadBlockQuery, AFailedQueryStopsTheOperation) {
  const std::string image = Pattern(E + 100, 3), config = Pattern(OM_SYS_CFG_SIZE, 4);
  const Row rows[] = {
      {"loader write", OM_MTD_INDEX_LOADER, 2, 0,
       [&](std::string &) { return OmFsWriteLoaderPartition(config.data(), kLoaderLength); }, "/tmp/lddnd"},
      {"loader write, second block", OM_MTD_INDEX_LOADER, 3, 0,
       [&](std::string &) { return OmFsWriteLoaderPartition(config.data(), kLoaderLength); }, "/tmp/lddnd"},
      {"loader read", OM_MTD_INDEX_LOADER, 2, 0,
       [](std::string &b) { return OmFsReadLoaderPartition(b.data(), kLoaderLength + 10); }, "/tmp/lddnd"},
      {"loader read, second block", OM_MTD_INDEX_LOADER, 3, 0,
       [](std::string &b) { return OmFsReadLoaderPartition(b.data(), kLoaderLength + 10); }, "/tmp/lddnd"},
      {"OSD write", OM_MTD_INDEX_OSD, 2, 0,
       [&](std::string &) { return OmFsWriteOsdPartition(image.data(), image.size()); }, "/tmp/scfgdnd"},
      {"OSD write, second block", OM_MTD_INDEX_OSD, 3, 0,
       [&](std::string &) { return OmApiUploadOsd(image.data(), static_cast<int>(image.size())); }, "/tmp/scfgdnd"},
      {"OSD read", OM_MTD_INDEX_OSD, 2, 0, [](std::string &b) { return OmFsReadOsdPartition(b.data(), E + 10); },
       "/tmp/scfgdnd"},
      {"OSD read, second block", OM_MTD_INDEX_OSD, 3, 0,
       [](std::string &b) { return OmFsReadOsdPartition(b.data(), E + 10); }, "/tmp/scfgdnd"},
      {"mirror save", OM_MTD_INDEX_MIRROR, 2, 0,
       [&](std::string &) { return OmSysMirSave2Flash(config.data(), OM_SYS_CFG_SIZE); }, "/tmp/scfgdnd"},
      {"mirror read", OM_MTD_INDEX_MIRROR, 2, 0,
       [](std::string &b) { return OmSysMirReadFlash(b.data(), OM_SYS_CFG_SIZE); }, "/tmp/scfgdnd"},
      {"configuration save", OM_MTD_INDEX_CONFIG, 2, 0,
       [&](std::string &) { return OmSysCfgSave2Flash(config.data(), OM_SYS_CFG_SIZE); }, "/tmp/scfgdnd"},
      {"configuration load from flash", OM_MTD_INDEX_CONFIG, 2, 0,
       [](std::string &b) { return OmSysCfgReadFlash(b.data(), OM_SYS_CFG_SIZE); }, "/tmp/scfgdnd"},
      {"streamed upload", OM_MTD_INDEX_OSD, 2, 0, [&](std::string &) { return StreamUpload(image); }, "/tmp/romfsdnd"},
      {"streamed upload, second block", OM_MTD_INDEX_OSD, 4, 1, [&](std::string &) { return StreamUpload(image); },
       "/tmp/romfsdnd"},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    Fresh();
    std::string buffer(2 * E, '\x5A');
    int rc = -2;
    omtest::Output out;
    {
      FailCall fail(OMHOST_CALL_IOCTL, r.nth_ioctl, EIO);
      out = Capture([&] { rc = r.run(buffer); });
    }
    EXPECT_EQ(rc, -1);
    EXPECT_NE(out.err.find("MEMGETBADBLOCK fail: Input/output error"), std::string::npos) << out.err;
    // A streamed upload's open erases block by block: what went before the
    // failed query stays erased, nothing after it is touched.
    const bool stream = std::string(r.node) == "/tmp/romfsdnd";
    EXPECT_EQ(Stats(r.index).erases, r.erased);
    EXPECT_EQ(Stats(r.index).writes, 0u);
    EXPECT_TRUE(Image(r.index).substr(r.erased * E) == old_[r.index].substr(r.erased * E)) << "left as it was";
    EXPECT_FALSE(Exists(P(r.node)));
    EXPECT_FALSE(Exists(P("/tmp/scfgdndf"))) << "no cache file of an image not read";
    // The next operation, without the fault, works.
    buffer.assign(2 * E, '\x5A');
    if (!stream) Capture([&] { EXPECT_EQ(r.run(buffer), 0); });
  }
}

// A direct stream whose erase met a block it could not erase takes no
// writes: they would land on the old bits.
TEST_F(BadBlockQuery, AStreamWithAnUnerasedBlockTakesNoWrites) {
  const int fd = OmOpenFlashFs(OM_MTD_INDEX_OSD);
  ASSERT_GE(fd, 0);
  omtest::Output out;
  {
    FailCall fail(OMHOST_CALL_IOCTL, 2, EIO);  // the erase of block 0, after its query
    out = Capture([&] { while (OmEraseFlashFs(fd) != 0) {} });
  }
  EXPECT_EQ(out.err.substr(0, 29), "erase: Input/output error\nera");
  int wrote = 0, eof = 0;
  out = Capture([&] {
    wrote = OmWriteFlashFs(fd, "osd", 3);
    eof = OmWriteEofFlashFs(fd, 100, 1);
  });
  EXPECT_EQ(wrote, -1);
  EXPECT_EQ(eof, -1);
  EXPECT_EQ(errno, EIO);
  EXPECT_EQ(out.err, "flash write:: Input/output error\nflash write:: Input/output error\n");
  EXPECT_EQ(OmCloseFlashFs(fd), 0);
  EXPECT_EQ(Stats(OM_MTD_INDEX_OSD).writes, 0u);

  // The upload's open stops at such a block and gives no descriptor.
  OmHostMtdResetStats(OM_MTD_INDEX_OSD);
  int rc = 0;
  {
    FailCall fail(OMHOST_CALL_IOCTL, 1 + 2 * 3 + 2, EIO);  // block 3's erase, after its query
    out = Capture([&] { rc = OmApiOpenImage(); });
  }
  EXPECT_EQ(rc, -1);
  EXPECT_EQ(errno, EIO);
  EXPECT_EQ(out.err, "erase 16384\nerase 32768\nerase 49152\nerase: Input/output error\nerase 65536\n");
  EXPECT_EQ(Stats(OM_MTD_INDEX_OSD).erases, 3u) << "nothing erased after the failure";
  EXPECT_FALSE(Exists(P("/tmp/romfsdnd")));
  int again = -1;
  Capture([&] { again = OmApiOpenImage(); });
  EXPECT_GE(again, 0) << "the next upload opens";
  EXPECT_EQ(OmApiCloseImage(again), 0);
}

// Each image write makes its bad-block step once: every block up to the
// image's end is asked about exactly once, none of them after its erase.
TEST_F(BadBlockQuery, ImageWritesAskEachBlockOnce) {
  struct Case {
    const char *name;
    int index;
    unsigned erasesize;
    std::vector<unsigned> bad;
    unsigned length;
    unsigned queries;  // blocks from 0 to the image's last
  } cases[] = {
      {"loader, one block", OM_MTD_INDEX_LOADER, 8192, {}, 8192, 1},
      {"loader behind a bad block", OM_MTD_INDEX_LOADER, 8192, {0}, 100, 2},
      {"loader over two blocks", OM_MTD_INDEX_LOADER, 4096, {0}, 8192, 3},
      {"OSD, one block", OM_MTD_INDEX_OSD, E, {}, E, 1},
      {"OSD over a bad block", OM_MTD_INDEX_OSD, E, {0, 2}, 2 * E + 1, 5},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Partition(c.index, kBlocks * c.erasesize, c.erasesize, kNand, c.bad);
    const std::string data = Pattern(c.length, 6);
    int rc = -2;
    Capture([&] {
      rc = c.index == OM_MTD_INDEX_LOADER ? OmFsWriteLoaderPartition(data.data(), static_cast<int>(c.length))
                                          : OmFsWriteOsdPartition(data.data(), c.length);
    });
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(Stats(c.index).badblock_queries, c.queries);
    std::string back(c.length, '\0');
    OmHostMtdResetStats(c.index);
    EXPECT_EQ(c.index == OM_MTD_INDEX_LOADER ? OmFsReadLoaderPartition(back.data(), static_cast<int>(c.length))
                                             : OmFsReadOsdPartition(back.data(), static_cast<int>(c.length)),
              0);
    EXPECT_TRUE(back == data);
    EXPECT_EQ(Stats(c.index).badblock_queries, c.queries) << "the read asks the same blocks once";
  }
}

}  // namespace
