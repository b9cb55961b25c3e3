// The identity files, the wireless address file and the address texts of
// the support file: for each case what the rules give, the model's answer
// and the library's answer. Files of /tmp are also planted as a symbolic
// link, a FIFO and a folder, which must read as files that cannot be opened.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "OmCgi.h"
#include "model/Models.h"
#include "support/Capture.h"
#include "support/Sandbox.h"

namespace {

using ommodel::Found;
using ommodel::Kind;

class BoardModel : public omtest::SandboxTest {
 protected:
  // Plants `f` at the library path `abs`; a link points at a root-only
  // kind of file whose bytes must never show.
  void Plant(const std::string &abs, const Found &f) {
    // Both removals are needed: unlink takes away files, links and FIFOs, rmdir an empty folder.
    // Whichever does not apply fails without effect, and the next kind can then be created at a
    // free path.
    const std::string path = P(abs);
    ::unlink(path.c_str());
    ::rmdir(path.c_str());
    switch (f.kind) {
      case Kind::kAbsent: break;
      case Kind::kRegular: omtest::WriteFile(path, f.bytes); break;
      case Kind::kSymlink:
        // The link's target exists and contains a well-formed address, so code that followed the
        // link would return these bytes and fail the comparison.
        omtest::WriteFile(P("/etc/content/shadow"), "root:$6$secretsecretsecret:00:11:22:33:44:55\n");
        ASSERT_EQ(::symlink(P("/etc/content/shadow").c_str(), path.c_str()), 0);
        break;
      // Nobody writes to this FIFO, so a plain blocking open for reading would hang the test.
      case Kind::kFifo: ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); break;
      case Kind::kDirectory: ASSERT_EQ(::mkdir(path.c_str(), 0700), 0); break;
    }
  }
};

// Reads the text from offset at up to its terminating zero, so bytes behind that zero are left to
// the comparison of the whole buffer.
std::string Slot(const std::string &buffer, std::size_t at) { return std::string(buffer.c_str() + at); }

TEST_F(BoardModel, SysInfo) {
  // The expected checksum is the 32 digits in upper case; the spaces and the device name are
  // dropped.
  const std::string sum = "0123456789abcdef0123456789abcdef  /dev/mtdblock5\n";
  // The rows show that a failure spoils just its own part. A missing sum file gives dashes and -1
  // but keeps the version fields, while a missing sys.ver gives the default texts and leaves the
  // checksum slot as it was. A field absent from the line also leaves its slot alone, and a
  // version of 20 characters is cut to 15 so that its terminator fits in 16 bytes.
  struct Case {
    ommodel::Text sysver;
    Found sum;
    int rc;
    std::string version, date, extra, checksum;
  } cases[] = {
      {"1.2.3.4 20240101 abcdefgh\n", {Kind::kRegular, sum}, 0, "1.2.3.4", "20240101", "abcdefgh",
       "0123456789ABCDEF0123456789ABCDEF"},
      {"1.2 x\n", {Kind::kRegular, "abc"}, 0, "1.2", "x", "(old)", "ABC"},
      {std::string(20, 'v') + " d", {Kind::kRegular, "x"}, 0, std::string(15, 'v'), "d", "(old)", "X"},
      {"1 2 3", {Kind::kAbsent, {}}, -1, "1", "2", "3", "------------"},
      {"1 2 3", {Kind::kSymlink, {}}, -1, "1", "2", "3", "------------"},
      {"1 2 3", {Kind::kFifo, {}}, -1, "1", "2", "3", "------------"},
      {"1 2 3", {Kind::kDirectory, {}}, -1, "1", "2", "3", "------------"},
      {std::nullopt, {Kind::kRegular, sum}, -1, "0.0.0.0", "20070101", "--------", "(old)"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.sysver.value_or("(none)") + " / " + std::to_string(static_cast<int>(c.sum.kind)));
    // Without this the row with no sys.ver would read the file of the row before it.
    std::remove(P("/etc/sys.ver").c_str());
    if (c.sysver) omtest::WriteFile(P("/etc/sys.ver"), *c.sysver);
    Plant("/tmp/sum", c.sum);
    // The caller's bytes: "(old)" in every slot.
    std::string before(97, '\0');
    for (std::size_t at : {0, 16, 32, 64}) std::memcpy(&before[at], "(old)", 5);
    const ommodel::SysInfo m = ommodel::GetSysInfo(c.sysver, c.sum, before);
    EXPECT_EQ(m.rc, c.rc);
    EXPECT_EQ(Slot(m.buffer, 0), c.version);
    EXPECT_EQ(Slot(m.buffer, 16), c.date);
    EXPECT_EQ(Slot(m.buffer, 32), c.extra);
    EXPECT_EQ(Slot(m.buffer, 64), c.checksum);
    std::string buf = before;
    auto o = omtest::Capture([&] { EXPECT_EQ(OmGetSysInfo(buf.data()), m.rc); });
    // Model and library start from the same bytes, so this also catches a write between or behind
    // the texts.
    EXPECT_EQ(buf, m.buffer);
    EXPECT_EQ(o.out + o.err, "");
  }
}

TEST_F(BoardModel, WirelessAddressFile) {
  // Empty parts between colons are skipped, a 0x prefix is accepted, and a number keeps its low
  // byte, so "100" gives 0x00. With fewer than six parts on the first line the result is 1 and the
  // old six bytes stay, with none of the new ones stored.
  struct Case {
    Found file;
    int rc;
    // Rows with a leading zero byte give the length explicitly, because a string built from the
    // bare literal would end at that zero.
    std::string bytes;  // the six bytes afterwards
    std::string err;
  } cases[] = {
      {{Kind::kRegular, "00:11:22:AA:bb:cc\nff:ff:ff:ff:ff:ff\n"}, 0, std::string("\x00\x11\x22\xaa\xbb\xcc", 6), ""},
      {{Kind::kRegular, ":1::2:3:4:5:6"}, 0, "\x01\x02\x03\x04\x05\x06", ""},
      {{Kind::kRegular, "100:2:3:4:5:6"}, 0, std::string("\x00\x02\x03\x04\x05\x06", 6), ""},
      {{Kind::kRegular, "0x1f:2:3:4:5:6\r\n"}, 0, "\x1f\x02\x03\x04\x05\x06", ""},
      {{Kind::kRegular, "00:11:22:33:44\n"}, 1, "oldmac", ""},
      {{Kind::kRegular, "00:11:22:33:44:\r\n"}, 1, "oldmac", ""},
      {{Kind::kRegular, ""}, 1, "oldmac", ""},
      {{Kind::kAbsent, {}}, 1, "oldmac", "fopen fp error: No such file or directory\n"},
      {{Kind::kSymlink, {}}, 1, "oldmac", "fopen fp error: Too many levels of symbolic links\n"},
      {{Kind::kFifo, {}}, 1, "oldmac", "fopen fp error: Invalid argument\n"},
      {{Kind::kDirectory, {}}, 1, "oldmac", "fopen fp error: Invalid argument\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file.bytes + " / " + std::to_string(static_cast<int>(c.file.kind)));
    Plant("/tmp/wifiaddress", c.file);
    const ommodel::WifiMac m = ommodel::MacFromFile(c.file, "oldmac");
    EXPECT_EQ(m.rc, c.rc);
    EXPECT_EQ(m.bytes, std::string(c.bytes.data(), 6));
    EXPECT_EQ(m.err, c.err);
    unsigned char mac[6];
    // Six letters fill the array exactly; it is no C string, and so it is compared by length
    // below.
    std::memcpy(mac, "oldmac", 6);
    int rc = 0;
    auto o = omtest::Capture([&] { rc = WiMacFromFile(mac); });
    EXPECT_EQ(rc, m.rc);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(mac), 6), m.bytes);
    EXPECT_EQ(o.err, m.err);
  }
}

TEST(AddressModel, Conversions) {
  const std::pair<std::string, uint32_t> ips[] = {
      {"192.168.1.1", 0xC0A80101}, {"10.0.0.2", 0x0A000002}, {"1.2.3.300", 0x0102042C},
      {"..1..2.3.4\n", 0x01020304}, {"1.2", 0x01020000},     {"", 0},
      {"1.2.3.4.5", 0x01020304},   {"-1.0.0.0", 0xFF000000}, {"99999999999999999999", 0xFF000000},
  };
  for (const auto &[text, want] : ips) {
    // ip2int and mac2arr take a writable char pointer, so they get a copy instead of the constant
    // text.
    std::string buf = text;
    EXPECT_EQ(ommodel::Ip2int(text), want) << text;
    EXPECT_EQ(static_cast<uint32_t>(ip2int(buf.data())), want) << text;
  }
  // A single digit counts as the high half of its byte, so "1" gives 0x10 and "A" gives 0xA0.
  // Characters that are no hex digits count as zero, and bytes without a part stay zero.
  const std::pair<std::string, std::string> macs[] = {
      {"00:1A:2b:03:04:05", std::string("\x00\x1a\x2b\x03\x04\x05", 6)},
      {"::1:2", std::string("\x10\x20\x00\x00\x00\x00", 6)},
      {"zz:A:ab:cd:ef:0g\n", std::string("\x00\xa0\xab\xcd\xef\x00", 6)},
  };
  for (const auto &[text, want] : macs) {
    SCOPED_TRACE(text);
    const ommodel::Mac m = ommodel::Mac2arr(text);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(m.bytes), 6), want);
    OmCfgValue v{};
    std::string buf = text;
    auto o = omtest::Capture([&] { mac2arr(&v, buf.data()); });
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(v.value), 6), want);
    EXPECT_EQ(o.err, m.err);
  }
  // The log has lines for indexes 0 to 4 and none for the sixth byte, although that byte is
  // converted as well.
  EXPECT_EQ(ommodel::Mac2arr("00:1A:2b:03:04:05").err,
            "mac_save.data.array[0] = 00\nmac_save.data.array[1] = 1a\nmac_save.data.array[2] = 2b\n"
            "mac_save.data.array[3] = 03\nmac_save.data.array[4] = 04\n");
  // Two characters at most are used: "123" gives 0x12. A lone "a" is the high digit, 10 * 16 =
  // 160, and in "g1" the g counts as 0.
  const std::pair<std::string, int> bytes[] = {{"ff", 255}, {"A0", 160}, {"a", 160}, {"", 0}, {"g1", 1}, {"123", 0x12}};
  for (const auto &[text, want] : bytes) {
    EXPECT_EQ(ommodel::Strtoint(text), want) << text;
    EXPECT_EQ(Strtoint(text.c_str()), want) << text;
  }
}

}  // namespace
