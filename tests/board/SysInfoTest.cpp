#include <cerrno>
#include <cstring>
#include <string>

#include "OmCgi.h"
#include "OmCgiHost.h"
#include "support/Capture.h"
#include "support/Sandbox.h"

namespace {

using omtest::WriteFile;

class SysInfo : public omtest::SandboxTest {
 protected:
  // The 8 bytes behind the record show a write past its end.
  char buf[OM_SYSINFO_SIZE + 8];
  void SetUp() override { std::memset(buf, 'x', sizeof buf); }
  // Reads up to the first zero byte, so it suits only slots the call has terminated; untouched
  // slots are compared by length instead.
  std::string Slot(int offset) const { return std::string(buf + offset); }
};

TEST_F(SysInfo, ReadsTheThreeWordsAndTheUpperCasedChecksum) {
  WriteFile(P("/etc/sys.ver"), "1.2.3.4 20240131 abcdefgh\n");
  WriteFile(P("/tmp/sum"), "0123456789abcdef0123456789abcdef  /dev/mtdblock5\n");
  EXPECT_EQ(OmGetSysInfo(buf), 0);
  EXPECT_EQ(Slot(OM_SYSINFO_VERSION), "1.2.3.4");
  EXPECT_EQ(Slot(OM_SYSINFO_DATE), "20240131");
  EXPECT_EQ(Slot(OM_SYSINFO_EXTRA), "abcdefgh");
  EXPECT_EQ(Slot(OM_SYSINFO_CHECKSUM), "0123456789ABCDEF0123456789ABCDEF");
  EXPECT_EQ(buf[OM_SYSINFO_SIZE], 'x') << "nothing past the record";
}

// Without the version file the call stops before the checksum, although that file is there: all 33
// bytes of the slot, 32 digits and a terminator, keep their 'x'.
TEST_F(SysInfo, MissingVersionFileGivesDefaultsAndLeavesTheChecksum) {
  WriteFile(P("/tmp/sum"), "0123456789abcdef0123456789abcdef");
  EXPECT_EQ(OmGetSysInfo(buf), -1);
  EXPECT_EQ(Slot(OM_SYSINFO_VERSION), "0.0.0.0");
  EXPECT_EQ(Slot(OM_SYSINFO_DATE), "20070101");
  EXPECT_EQ(Slot(OM_SYSINFO_EXTRA), "--------");
  EXPECT_EQ(std::string(buf + OM_SYSINFO_CHECKSUM, 33), std::string(33, 'x'));
}

// The result is -1 here too, but the three words already read stay in the record.
TEST_F(SysInfo, MissingChecksumFileGivesTwelveDashes) {
  WriteFile(P("/etc/sys.ver"), "1.2.3.4 20240131 abcdefgh");
  EXPECT_EQ(OmGetSysInfo(buf), -1);
  EXPECT_EQ(Slot(OM_SYSINFO_EXTRA), "abcdefgh");
  EXPECT_EQ(Slot(OM_SYSINFO_CHECKSUM), "------------");
}

// The slots hold 15, 15 and 31 characters plus a terminator.
TEST_F(SysInfo, LongWordsAreCutToTheirSlotsAndMissingWordsKeepThem) {
  WriteFile(P("/tmp/sum"), "abc\n");
  WriteFile(P("/etc/sys.ver"),
            "1234567890123456789 abcdefghijklmnopq 0123456789012345678901234567890123456789\n");
  EXPECT_EQ(OmGetSysInfo(buf), 0);
  EXPECT_EQ(Slot(OM_SYSINFO_VERSION), "123456789012345");
  EXPECT_EQ(Slot(OM_SYSINFO_DATE), "abcdefghijklmno");
  EXPECT_EQ(Slot(OM_SYSINFO_EXTRA), "0123456789012345678901234567890");
  // A short checksum file leaves no stale bytes behind the text.
  EXPECT_EQ(Slot(OM_SYSINFO_CHECKSUM), "ABC\n");
  EXPECT_EQ(std::string(buf + OM_SYSINFO_CHECKSUM + 4, 29), std::string(29, '\0'));

  std::memset(buf, 'x', sizeof buf);
  WriteFile(P("/etc/sys.ver"), "  2.0\n");
  EXPECT_EQ(OmGetSysInfo(buf), 0);
  EXPECT_EQ(Slot(OM_SYSINFO_VERSION), "2.0");
  // 48 bytes are the date slot of 16 and the extra slot of 32, which a version file with a single
  // word leaves untouched.
  EXPECT_EQ(std::string(buf + OM_SYSINFO_DATE, 48), std::string(48, 'x'));

  WriteFile(P("/etc/sys.ver"), "");
  std::memset(buf, 'x', sizeof buf);
  EXPECT_EQ(OmGetSysInfo(buf), 0);
  EXPECT_EQ(std::string(buf, 5), std::string(4, '\0') + "x") << "first four bytes cleared";

  EXPECT_EQ(OmGetSysInfo(nullptr), -1);
}

// The checksum as reads give it, in pieces, and each of its reads failed
// in turn: the 32 bytes are gathered, and a read error ends the text with
// what came before it (nothing, as a regular file gives the 32 bytes in
// one read), never the caller's old bytes.
TEST_F(SysInfo, ChecksumInPiecesAndEachReadFailedInTurn) {
  const std::string upper = "0123456789ABCDEF0123456789ABCDEF";
  WriteFile(P("/etc/sys.ver"), "1.2.3.4 20240131 abcdefgh\n");
  WriteFile(P("/tmp/sum"), "0123456789abcdef0123456789abcdef  /dev/mtdblock5\n");
  struct Case {
    const char *row;
    bool fail;             // the read fails, else it is cut short
    unsigned long nth;     // the read met
    std::size_t most;      // bytes a cut read moves
    const char *checksum;  // what the slot holds
  } cases[] = {
      {"reads of 1 byte", false, 1, 1, upper.c_str()},
      {"reads of 5 bytes", false, 1, 5, upper.c_str()},
      {"the end of the file at once", false, 1, 0, ""},
      {"the first read fails", true, 1, 0, ""},
      // One read gives the 32 bytes; no second one is made to fail.
      {"a second read fails", true, 2, 0, upper.c_str()},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.row);
    std::memset(buf, 'x', sizeof buf);
    if (c.fail)
      ASSERT_EQ(OmHostFailCall(OMHOST_CALL_READ, c.nth, 1, EIO), 0);
    else
      ASSERT_EQ(OmHostShortCall(OMHOST_CALL_READ, c.nth, 64, c.most), 0);
    EXPECT_EQ(OmGetSysInfo(buf), 0);
    OmHostClearCallFaults();
    const std::string want = c.checksum;
    EXPECT_EQ(std::string(buf + OM_SYSINFO_CHECKSUM, 33), want + std::string(33 - want.size(), '\0'));
    EXPECT_EQ(Slot(OM_SYSINFO_EXTRA), "abcdefgh");
    EXPECT_EQ(buf[OM_SYSINFO_SIZE], 'x');
  }
  EXPECT_EQ(OmGetSysInfo(buf), 0) << "the next call works";
  EXPECT_EQ(Slot(OM_SYSINFO_CHECKSUM), upper);
}

// Each of the four entries starts as 7, so the call must have written them all.
TEST(BoardInfo, DescriptionAndLeds) {
  int32_t info[4] = {7, 7, 7, 7};
  EXPECT_EQ(OmGetBiosInfo(info), 0);
  EXPECT_EQ(info[0], -1);
  EXPECT_EQ(info[1], -1);
  EXPECT_EQ(info[2], 10);
  EXPECT_EQ(info[3], -1);
  EXPECT_EQ(OmGetBiosInfo(nullptr), -1);
  EXPECT_EQ(PowerLedCtrl(1), 0);
  EXPECT_EQ(WirelessLedCtrl(1), 0);
  EXPECT_EQ(ProjectionLedCtrl(0), 0);
  EXPECT_EQ(OmSetGpioStatus(14, 1), 0);
}

}  // namespace
