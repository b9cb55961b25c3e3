// Failure rows of configuration persistence and of the bad-block step that
// only a failing system call reaches: each call is failed through the host's
// call table, and the result, the report, errno and what is left on disk are
// checked.
#include <cerrno>
#include <functional>
#include <string>
#include <unistd.h>

#include "flash/FlashFixture.h"
#include "support/CallFaults.h"

namespace {

using omtest::Capture;
using omtest::Exists;
using omtest::FailCall;
using omtest::ReadFile;

constexpr unsigned E = 16384;
constexpr int kSize = OM_SYS_CFG_SIZE;

class CallFaults : public omtest::FlashTest {
 protected:
  void SetUp() override {
    Partition(OM_MTD_INDEX_CONFIG, 4 * E, E, kNand);
    OmHostSetClock(1, 1700000000);  // back-offs advance a fake clock
  }
  void TearDown() override { OmHostClearCallFaults(); }
  std::string Cache() const { return ReadFile(P("/tmp/scfgdndf")); }
  std::string Stored() const { return Image(OM_MTD_INDEX_CONFIG).substr(0, kSize); }
  std::string image_ = Pattern(kSize, 3);
  std::string other_ = Pattern(kSize, 4);
};

// What a row leaves behind.
enum class CacheAfter { kGone, kImage, kOther };

struct SaveRow {
  const char *row;
  int call;
  int err;
  bool verbose;       // OmSysCfgSave2Flash, else OmFsWrite2FlashPart
  const char *report;  // the log line's text, "" for none
  CacheAfter cache;
  bool node_left;     // the node's removal was the failing call
  // Which of the operation's calls of that kind fails: the node's removal
  // is the second unlink (the first removes its private name), the cache
  // file's rewrite the second truncation (the first empties it before the
  // erase).
  unsigned long nth = 1;
};

// A save whose flash write succeeded returns 0 whatever the cache file's
// rewrite or the node's removal met afterwards.
TEST_F(CallFaults, SaveAfterAGoodFlashWrite) {
  const SaveRow rows[] = {
      {"cache write fails", OMHOST_CALL_PWRITE, EIO, true, "", CacheAfter::kGone, false},
      {"cache write fails (quiet save)", OMHOST_CALL_PWRITE, ENOSPC, false, "", CacheAfter::kGone, false},
      {"cache cannot be emptied", OMHOST_CALL_FTRUNCATE, EIO, true, "", CacheAfter::kGone, false, 2},
      {"cache cannot be emptied (quiet save)", OMHOST_CALL_FTRUNCATE, EFBIG, false, "", CacheAfter::kGone, false, 2},
      {"node removal fails", OMHOST_CALL_UNLINK, EPERM, true,
       ">remove /tmp/scfgdnd error:Operation not permitted\n\n", CacheAfter::kImage, true, 2},
      {"node removal fails (quiet save)", OMHOST_CALL_UNLINK, EBUSY, false, "", CacheAfter::kImage, true, 2},
      // Tried again when the node goes: nothing is left.
      {"private name's removal fails", OMHOST_CALL_UNLINK, EBUSY, true, "", CacheAfter::kImage, false, 1},
  };
  for (const SaveRow &r : rows) {
    SCOPED_TRACE(r.row);
    omtest::WriteFile(P("/tmp/scfgdndf"), other_);
    ASSERT_EQ(chmod(P("/tmp/scfgdndf").c_str(), 0700), 0);
    int rc = -2;
    omtest::Output out;
    {
      FailCall fail(r.call, r.nth, r.err);
      out = Capture([&] {
        rc = r.verbose ? OmSysCfgSave2Flash(image_.data(), kSize) : OmFsWrite2FlashPart(image_.data(), kSize);
      });
    }
    EXPECT_EQ(rc, 0);
    if (r.report[0] == '\0') {
      EXPECT_EQ(out.err, "");
    } else {
      EXPECT_NE(out.err.find(r.report), std::string::npos) << out.err;
    }
    EXPECT_EQ(out.out, "");
    EXPECT_TRUE(Stored() == image_) << "the partition holds the data";
    switch (r.cache) {
      case CacheAfter::kGone: EXPECT_FALSE(Exists(P("/tmp/scfgdndf"))); break;
      case CacheAfter::kImage: EXPECT_TRUE(Cache() == image_); break;
      case CacheAfter::kOther: EXPECT_TRUE(Cache() == other_); break;
    }
    EXPECT_EQ(Exists(P("/tmp/scfgdnd")), r.node_left);
    unlink(P("/tmp/scfgdnd").c_str());
    // The next load finds the flash's image either way.
    std::string buf(kSize, '\0');
    EXPECT_EQ(OmSysCfgReadFlash(buf.data(), kSize), 0);
    EXPECT_TRUE(buf == image_);
  }
}

struct LoadRow {
  const char *row;
  int call;
  int err;
  const char *report;
  CacheAfter cache;
  bool node_left;
  bool backs_off;
  unsigned long nth = 1;  // as in SaveRow
};

// A load that read the flash returns 0 with the image whatever the node's
// removal or the cache file's rewrite met afterwards. The rewrite's lock is
// taken before the flash is read; a refusal that no holder explains (one
// released before it could be asked about) is tried again at once, without
// a back-off and without a report.
TEST_F(CallFaults, LoadThatReadTheFlash) {
  const LoadRow rows[] = {
      {"node removal fails", OMHOST_CALL_UNLINK, EBUSY, ">node_remove error =Device or resource busy\n",
       CacheAfter::kImage, true, false, 2},
      {"cache rewrite short", OMHOST_CALL_PWRITE, ENOSPC, ">write is corrupted.\n", CacheAfter::kGone, false, false},
      {"cache rewrite cannot empty the file", OMHOST_CALL_FTRUNCATE, EIO, ">write is corrupted.\n",
       CacheAfter::kGone, false, false},
      {"cache rewrite's lock refused", OMHOST_CALL_FCNTL, EAGAIN, "", CacheAfter::kImage, false, false},
  };
  for (const LoadRow &r : rows) {
    SCOPED_TRACE(r.row);
    SetImage(OM_MTD_INDEX_CONFIG, image_);
    unlink(P("/tmp/scfgdndf").c_str());
    std::memset(flashcache, 0, sizeof flashcache);
    std::string buf(kSize, 'k');
    const unsigned slept = OmHostSleptSeconds();
    int rc = -2;
    omtest::Output out;
    {
      FailCall fail(r.call, r.nth, r.err);
      out = Capture([&] { rc = OmSysCfgReadFlash(buf.data(), kSize); });
    }
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(buf == image_);
    EXPECT_EQ(std::memcmp(flashcache, image_.data(), kSize), 0) << "flashcache holds the read";
    if (r.report[0] == '\0') {
      EXPECT_EQ(out.err, "");
    } else {
      EXPECT_NE(out.err.find(r.report), std::string::npos) << out.err;
    }
    EXPECT_EQ(out.out, "");
    if (r.cache == CacheAfter::kGone)
      EXPECT_FALSE(Exists(P("/tmp/scfgdndf")));
    else
      EXPECT_TRUE(Cache() == image_);
    EXPECT_EQ(Exists(P("/tmp/scfgdnd")), r.node_left);
    unlink(P("/tmp/scfgdnd").c_str());
    EXPECT_EQ(OmHostSleptSeconds() > slept, r.backs_off);
  }
}

struct SeekRow {
  const char *row;
  unsigned long nth;  // the failing positioning among the operation's
  std::function<int(int fd)> op;
  const char *report;  // what standard error holds, whole or (after '>') a log line's text
};

// Positioning fails while bad blocks are skipped: -1 with the positioning's
// errno, and nothing written past the bad block.
TEST_F(CallFaults, SeekPastABadBlockFails) {
  static std::string data;
  data = Pattern(E, 5);
  const SeekRow rows[] = {
      {"OmNandSkipBadBlock", 1, [](int fd) { return OmNandSkipBadBlock(fd, 0); },
       ">lseek fail:Illegal seek, too many bad block over file size\n"},
      // The write asks for its position first, then steps over block 0.
      {"OmWriteFlashFs", 2, [](int fd) { return OmWriteFlashFs(fd, data.data(), E); }, "bakblock:16384"},
      {"OmWriteEofFlashFs", 1, [](int fd) { return OmWriteEofFlashFs(fd, 3 * E, 0); }, ""},
  };
  for (const SeekRow &r : rows) {
    SCOPED_TRACE(r.row);
    Partition(10, 4 * E, E, kNand, {0});
    const int fd = OmOpenFlashFs(10);
    ASSERT_GE(fd, 0);
    const std::string before = Image(10);
    int rc = 0, err = 0;
    omtest::Output out;
    {
      FailCall fail(OMHOST_CALL_LSEEK, r.nth, ESPIPE);
      out = Capture([&] {
        errno = 0;
        rc = r.op(fd);
        err = errno;
      });
    }
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(err, ESPIPE);
    if (r.report[0] == '>')
      EXPECT_NE(out.err.find(r.report), std::string::npos) << out.err;
    else
      EXPECT_EQ(out.err, r.report);
    EXPECT_TRUE(Image(10) == before) << "nothing written";
    OmCloseFlashFs(fd);
  }
}

// A signal that interrupts a call is not a failure: the seam makes the call
// again, once per interruption, and the operation goes on as if nothing
// happened.
TEST_F(CallFaults, InterruptedCallsAreMadeAgain) {
  const int calls[] = {OMHOST_CALL_OPEN, OMHOST_CALL_PWRITE, OMHOST_CALL_LOCKF, OMHOST_CALL_WRITE,
                       OMHOST_CALL_IOCTL, OMHOST_CALL_FTRUNCATE, OMHOST_CALL_FCNTL};
  ASSERT_EQ(OmSysCfgSave2Flash(other_.data(), kSize), 0);  // each save below finds the cache file
  for (const int call : calls) {
    SCOPED_TRACE(call);
    const omtest::CallCounter all(call);
    {
      FailCall interrupt(call, 1, EINTR);
      int rc = -2;
      const auto out = Capture([&] { rc = OmSysCfgSave2Flash(image_.data(), kSize); });
      EXPECT_EQ(rc, 0);
      EXPECT_EQ(out.err, "");
    }
    const unsigned long with_signal = all.made();
    const omtest::CallCounter again(call);
    ASSERT_EQ(OmSysCfgSave2Flash(other_.data(), kSize), 0);
    EXPECT_EQ(with_signal, again.made() + 1) << "one call more: the interrupted one";
    EXPECT_TRUE(Stored() == other_);
    EXPECT_TRUE(Cache() == other_);
  }
}

}  // namespace

namespace {

// A failure while the node is made (under its private name, or linked to
// the path): the save fails with the node step's message and the failing
// call's errno, and leaves no node under either name; flash and cache file
// are untouched.
TEST_F(CallFaults, NodeThatCannotBeMade) {
  const struct {
    int call;
    int err;
    const char *text;
  } rows[] = {
      {OMHOST_CALL_MKNOD, EIO, "Input/output error"},
      {OMHOST_CALL_LINK, EIO, "Input/output error"},
      {OMHOST_CALL_LINK, ENOSPC, "No space left on device"},
  };
  ASSERT_EQ(OmSysCfgSave2Flash(other_.data(), kSize), 0);
  for (const auto &r : rows) {
    SCOPED_TRACE(std::to_string(r.call) + " " + r.text);
    int rc = 0, err = 0;
    omtest::Output out;
    {
      FailCall fail(r.call, 1, r.err);
      out = Capture([&] {
        rc = OmSysCfgSave2Flash(image_.data(), kSize);
        err = errno;
      });
    }
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(err, r.err);
    EXPECT_NE(out.err.find(std::string(">mknode /tmp/scfgdnd error =") + r.text + "\n"), std::string::npos) << out.err;
    EXPECT_FALSE(Exists(P("/tmp/scfgdnd")));
    EXPECT_FALSE(Exists(P("/tmp/scfgdnd." + std::to_string(getpid()))));
    EXPECT_TRUE(Stored() == other_);
    EXPECT_TRUE(Cache() == other_);
  }
}

}  // namespace
