// The omflash tool, run as a program against the simulated device.
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <vector>

#include "OmCgiHost.h"
#include "support/Capture.h"
#include "support/Sandbox.h"

namespace {

using omtest::ReadFile;
using omtest::WriteFile;

// Runs the omflash program through the shell and compares its exit code, output and error text
// with what each command should give. A test first makes simulated partitions with "sim create",
// then writes, reads or erases them in further runs. Every run is a new process, so the
// partitions, their counters and any faults set from the test have to outlive it. The derived
// fixture adds a partition with two bad blocks and known contents, for the tests of
// whole-partition reads and erases.
class Omflash : public omtest::SandboxTest {
 protected:
  // The status is the exit code, or -1 when the shell did not end by a normal exit, so a crash
  // cannot be mistaken for the expected 1 or 2.
  struct Result {
    int status;
    std::string out, err;
  };
  // Runs omflash on this test's root with the given arguments.
  Result Run(const std::vector<std::string> &args, const std::string &input = "/dev/null") {
    // The runner stands unquoted, so it may be empty or hold several words. The paths and
    // arguments are in single quotes and must not contain one themselves.
    std::string cmd = std::string(OMFLASH_RUNNER) + " '" + OMFLASH_PATH + "' --root '" + sandbox_.root() + "'";
    for (const auto &a : args) cmd += " '" + a + "'";
    const std::string out = P("/omflash.out"), err = P("/omflash.err");
    // Each run overwrites the same two capture files, which is why the result carries copies of
    // their text. Input comes from /dev/null unless a test names a file, so a command that reads
    // it meets the end at once.
    cmd += " >'" + out + "' 2>'" + err + "' <'" + input + "'";
    const int st = std::system(cmd.c_str());
    return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, ReadFile(out), ReadFile(err)};
  }
  // A byte depends on its offset alone. The i / 251 term keeps the bytes from repeating every 256:
  // offset 0 gives 0, offset 256 gives 1, and offset 16384, the start of the second 16k block,
  // gives 65. Data put in the wrong block therefore shows.
  static std::string Pattern(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 37 + i / 251) & 0xFF);
    return s;
  }
};

TEST_F(Omflash, OsdImageRoundTripsPastABadFirstBlock) {
  // The last argument is the number of a bad block, here the first of eight. The 40000 bytes need
  // three blocks, so both the upload and the read have to start beyond block 0.
  ASSERT_EQ(Run({"sim", "create", "10", "128k", "16k", "nand", "0"}).status, 0);
  const std::string image = Pattern(40000);  // not a whole number of pages
  WriteFile(P("/osd.bin"), image);

  const auto up = Run({"upload-osd", P("/osd.bin")});
  EXPECT_EQ(up.status, 0) << up.err;
  EXPECT_EQ(up.out, "") << "no progress bar without a terminal";

  const auto down = Run({"read-osd", "40000", P("/back.bin")});
  ASSERT_EQ(down.status, 0) << down.err;
  EXPECT_EQ(ReadFile(P("/back.bin")), image);

  const auto show = Run({"sim", "show"});
  EXPECT_EQ(show.status, 0);
  // A match at position 0 means the line starts with this text; 128k is shown as 131072 and 16k as
  // 16384.
  EXPECT_EQ(show.out.rfind("index=10 type=nand type_code=4 size=131072 erasesize=16384 ", 0), 0u)
      << show.out;
  // The 0 is the number of the bad block made above; a count would be 1.
  EXPECT_NE(show.out.find(" bad_blocks=0 "), std::string::npos);
}

TEST_F(Omflash, OsdImageRoundTripsOnNor) {
  ASSERT_EQ(Run({"sim", "create", "10", "128k", "64k", "nor"}).status, 0);
  // One full 64k block and 4465 bytes of the next, so the image crosses a block boundary and ends
  // at an odd length.
  const std::string image = Pattern(70001);
  WriteFile(P("/osd.bin"), image);
  ASSERT_EQ(Run({"upload-osd", P("/osd.bin")}).status, 0);
  ASSERT_EQ(Run({"read-osd", "70001", P("/back.bin")}).status, 0);
  EXPECT_EQ(ReadFile(P("/back.bin")), image);
}

TEST_F(Omflash, LoaderRoundTripsAndLongImagesAreRefused) {
  ASSERT_EQ(Run({"sim", "create", "8", "64k", "4k", "nor"}).status, 0);
  const std::string loader = Pattern(8192);
  WriteFile(P("/ld.bin"), loader);
  ASSERT_EQ(Run({"write-loader", P("/ld.bin")}).status, 0);
  // The file name "-" sends the image to standard output, so it must equal the loader with no
  // other text mixed in.
  const auto back = Run({"read-loader", "8k", "-"});
  EXPECT_EQ(back.status, 0);
  EXPECT_EQ(back.out, loader);

  WriteFile(P("/big.bin"), Pattern(8193));
  const auto big = Run({"write-loader", P("/big.bin")});
  EXPECT_EQ(big.status, 1);
  EXPECT_NE(big.err.find("at most 8192"), std::string::npos) << big.err;
}

// Every refusal comes before the upload opens the partition, which erases
// it: the stored image stays.
TEST_F(Omflash, UploadChecksTheFileBeforeAnythingIsErased) {
  // Four blocks with block 2 bad leave 3 * 16384 = 49152 usable bytes, the limit quoted in the
  // last refusal below.
  ASSERT_EQ(Run({"sim", "create", "10", "64k", "16k", "nand", "2"}).status, 0);
  const std::string image = Pattern(20000);
  WriteFile(P("/osd.bin"), image);
  ASSERT_EQ(Run({"upload-osd", "--verify", P("/osd.bin")}).status, 0);
  WriteFile(P("/empty.bin"), "");
  WriteFile(P("/big.bin"), Pattern(3 * 16384 + 1));  // one byte more than the usable blocks
  struct Case {
    std::string file, message;
  } cases[] = {
      {P("/empty.bin"), " is empty; there is no image to write"},
      {P("/"), " is not a regular file"},
      {P("/big.bin"), " is 49153 bytes; the OSD partition holds 49152"},
  };
  for (const auto &c : cases) {
    const auto r = Run({"upload-osd", c.file});
    EXPECT_EQ(r.status, 1) << c.file;
    EXPECT_EQ(r.err, "omflash: " + c.file + c.message + "\n");
  }
  // The counters add up over all runs since the partition was made. The first upload needed two
  // blocks for its 20000 bytes but erased all three usable ones; a refused upload that erased
  // anything would raise the 3.
  const auto show = Run({"sim", "show"});
  // The one upload's erases of its three usable blocks, and no more.
  EXPECT_NE(show.out.find(" erases=3 erased_blocks=3 "), std::string::npos) << show.out;
  ASSERT_EQ(Run({"read-osd", "20000", P("/back.bin")}).status, 0);
  EXPECT_EQ(ReadFile(P("/back.bin")), image);
}

TEST_F(Omflash, ImagesComeFromStandardInputAndAreVerified) {
  // Block 1 is bad, so the 30001 bytes, which need two blocks, have to pass over it.
  ASSERT_EQ(Run({"sim", "create", "10", "128k", "16k", "nand", "1"}).status, 0);
  ASSERT_EQ(Run({"sim", "create", "8", "64k", "8k", "nand", "0"}).status, 0);
  const std::string image = Pattern(30001), loader = Pattern(5000);
  WriteFile(P("/osd.bin"), image);
  WriteFile(P("/ld.bin"), loader);
  const auto up = Run({"upload-osd", "--verify", "-"}, P("/osd.bin"));
  EXPECT_EQ(up.status, 0) << up.err;
  // Here --verify follows the file name and above it comes before; both orders must be accepted.
  const auto ld = Run({"write-loader", "-", "--verify"}, P("/ld.bin"));
  EXPECT_EQ(ld.status, 0) << ld.err;
  EXPECT_EQ(Run({"read-loader", "5000", "-"}).out, loader);
  EXPECT_EQ(Run({"read-osd", "30001", "-"}).out, image);

  // A read back that fails is the tool's failure.
  OmHostMtdSetFaults(10, OMHOST_FAULT_READ);
  // Only reads fail, so the erase and the write go through and the fault is first met when the
  // image is read back.
  const auto bad = Run({"upload-osd", "--verify", P("/osd.bin")});
  EXPECT_EQ(bad.status, 1);
  const std::string last = "omflash: verify: reading the OSD image back failed: Input/output error\n";
  // Without this guard a shorter text would make the subtraction below wrap round, and substr
  // would throw instead of reporting a failed check.
  ASSERT_GE(bad.err.size(), last.size()) << bad.err;
  EXPECT_EQ(bad.err.substr(bad.err.size() - last.size()), last) << "after the upload's own lines";
}

// The loader's erase of 8192 bytes needs erase blocks that divide it.
TEST_F(Omflash, LoaderWriteExplainsAGeometryThatCannotTakeIt) {
  ASSERT_EQ(Run({"sim", "create", "8", "64k", "16k", "nand"}).status, 0);
  // The image is only 4096 bytes, but the refusal is about the 8192 bytes that are erased whatever
  // its length.
  WriteFile(P("/ld.bin"), Pattern(4096));
  const auto r = Run({"write-loader", P("/ld.bin")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "omflash: writing the boot loader (partition 8) failed: erase block 16384 does not divide 8192\n");
  EXPECT_NE(Run({"sim", "show"}).out.find(" erases=0 erased_blocks=0 "), std::string::npos);
}

TEST_F(Omflash, ErrorsGiveMessagesAndExitCodes) {
  // Status 2 stands for a command line that makes no sense, 1 for an operation that was understood
  // and failed. The rows share one root: read-osd finds no partition 10 because the three "sim
  // create" rows before it are refused.
  struct Case {
    std::vector<std::string> args;
    int status;
    const char *message;
  } cases[] = {
      {{}, 2, "no command given"},
      {{"frobnicate"}, 2, "unknown command 'frobnicate'"},
      {{"read-osd", "ten", "x"}, 2, "bad length 'ten'"},
      {{"sim", "create", "10", "100", "64", "nand"}, 2, "multiple of ERASESIZE"},
      {{"sim", "create", "10", "128k", "64k", "flash"}, 2, "bad type 'flash'"},
      {{"sim", "create", "10", "128k", "64k", "nand", "2"}, 2, "bad block number '2'"},
      {{"read-osd", "16", "x"}, 1,
       "omflash: reading 16 bytes of the OSD image (partition 10) failed: No such device (no such partition "
       "here: 'omflash sim show' lists them, 'omflash sim create' makes one)\n"},
      {{"upload-osd", "/nonexistent/osd.bin"}, 1, "omflash: cannot open /nonexistent/osd.bin: No such file"},
      {{"write-loader", "/nonexistent/ld.bin"}, 1, "omflash: cannot open /nonexistent/ld.bin: No such file"},
      {{"write-loader", "--verify"}, 2, "write-loader takes [--verify] FILE"},
      {{"upload-osd", "a", "b"}, 2, "upload-osd takes [--verify] FILE"},
  };
  for (const auto &c : cases) {
    const auto r = Run(c.args);
    EXPECT_EQ(r.status, c.status) << c.message;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  // Help that was asked for is a success and goes to standard output, unlike the messages above,
  // which go to standard error.
  const auto help = Run({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("usage: omflash"), std::string::npos);
}

// Whole partitions, as nanddump and flash_erase users read and erase
// them: 8 NAND blocks of 16k, blocks 2 and 5 bad, every byte known.
class OmflashWhole : public Omflash {
 protected:
  static constexpr unsigned kBlock = 16384;
  void SetUp() override {
    ASSERT_EQ(Run({"sim", "create", "10", "128k", "16k", "nand", "2", "5"}).status, 0);
    char path[4096];
    ASSERT_EQ(OmHostMtdImagePath(10, path, sizeof path), 0);
    image_path_ = path;
    // Written straight into the image file, bad blocks included, so that a test can tell whether a
    // bad block was copied, padded or left alone.
    WriteFile(image_path_, Pattern(8 * kBlock));
  }
  // Builds an expected image from block numbers in the order given. A number stands for the bytes
  // first stored in that block, and a negative one for a block of 0xff, as an erased or padded
  // block reads. Blocks({0, -1}) is 16384 pattern bytes followed by 16384 bytes of 0xff.
  std::string Blocks(std::initializer_list<int> blocks) const {
    const std::string all = Pattern(8 * kBlock);
    std::string out;
    for (int b : blocks) out += b < 0 ? std::string(kBlock, '\xff') : all.substr(b * kBlock, kBlock);
    return out;
  }
  // Counts since the last reset or since the partition was made, so a test that wants the figure
  // for one run must reset first.
  unsigned ErasedBlocks() {
    OmHostMtdStats s{};
    OmHostMtdGetStats(10, &s);
    return s.erased_blocks;
  }
  std::string image_path_;
};

TEST_F(OmflashWhole, ReadCopiesThePartitionAsTheOptionsSay) {
  const std::string out = P("/part.bin");
  // Offsets count bad blocks, lengths do not. Start 48k is block 3, and 20000 bytes from there are
  // all of it and 3616 bytes of block 4. Start 32k is bad block 2, so the 16k come from block 3.
  // Start 128k is the very end, which gives an empty file and no error.
  const struct {
    std::vector<std::string> args;
    std::string expected;
  } rows[] = {
      {{"read", "10", out}, Blocks({0, 1, 3, 4, 6, 7})},
      {{"--bb=skipbad", "read", "10", out}, Blocks({0, 1, 3, 4, 6, 7})},
      {{"read", "--bb=padbad", "10", out}, Blocks({0, 1, -1, 3, 4, -1, 6, 7})},
      {{"read", "10", out, "--bb=dumpbad"}, Blocks({0, 1, 2, 3, 4, 5, 6, 7})},
      {{"read", "-s", "48k", "-l", "20000", "10", out}, Blocks({3, 4}).substr(0, 20000)},
      {{"read", "--start=32k", "--length=16k", "10", out}, Blocks({3})},
      {{"read", "--start=128k", "10", out}, ""},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.args[1]);
    const auto r = Run(row.args);
    // Checked along with an empty error text: passing over bad blocks in a read is neither a
    // failure nor worth a message.
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(ReadFile(out) == row.expected);
  }
  const auto r = Run({"-q", "read", "-l", "5", "10", "-"});
  EXPECT_EQ(r.out, Blocks({0}).substr(0, 5));
  EXPECT_TRUE(ReadFile(image_path_) == Pattern(8 * kBlock)) << "a read changed the partition";
}

// A read that fails says where and why, and leaves no file that could
// pass for a backup.
TEST_F(OmflashWhole, AFailedReadNamesTheStepAndLeavesNoFile) {
  const std::string out = P("/part.bin");
  // The request for 100k fails because six good blocks hold 6 * 16384 = 98304 bytes, fewer than
  // 102400. Index 12 is valid but has no partition, so it gives status 1; index 18 is out of range
  // and gives 2.
  const struct {
    unsigned fault;
    std::vector<std::string> args;
    int status;
    std::string message;
  } rows[] = {
      {OMHOST_FAULT_BADBLOCK, {"read", "10", out}, 1,
       "omflash: asking whether the block of partition 10 at 0x00000000 is bad (MEMGETBADBLOCK) failed: "
       "Input/output error; nothing after it was read\n"},
      {OMHOST_FAULT_READ, {"read", "10", out}, 1,
       "omflash: reading partition 10 at 0x00000000 failed: Input/output error\n"},
      {0, {"read", "-l", "100k", "10", out}, 1,
       "omflash: reading 102400 bytes of partition 10 from 0x00000000 failed: only 98304 are there outside "
       "bad blocks (--bb=padbad counts them)\n"},
      {0, {"read", "-s", "1000", "10", out}, 1,
       "omflash: --start 1000 is not the start of a block of partition 10 (blocks of 16384 bytes, 131072 in "
       "all)\n"},
      {0, {"read", "10", P("/no/such/dir/x")}, 1,
       "omflash: cannot create " + P("/no/such/dir/x") + ": No such file or directory\n"},
      {0, {"read", "12", out}, 1,
       "omflash: opening partition 12 failed: No such device (no such partition here: 'omflash sim show' "
       "lists them, 'omflash sim create' makes one)\n"},
      {0, {"read", "18", out}, 2, "omflash: bad partition index '18' (0 to 17)\nTry 'omflash --help'.\n"},
      {0, {"read", "--bb=skip", "10", out}, 2,
       "omflash: bad --bb method 'skip' (skipbad, padbad or dumpbad)\nTry 'omflash --help'.\n"},
      {0, {"read-osd", "-l", "5", "5", out}, 2,
       "omflash: --start, --length and --bb belong to read\nTry 'omflash --help'.\n"},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.message);
    ASSERT_EQ(OmHostMtdSetFaults(10, row.fault), 0);
    const auto r = Run(row.args);
    // The fault would otherwise stay set for the rows that follow, whose messages have other
    // causes.
    ASSERT_EQ(OmHostMtdSetFaults(10, 0), 0);
    EXPECT_EQ(r.status, row.status);
    EXPECT_EQ(r.err, row.message);
    struct stat st;
    EXPECT_NE(stat(out.c_str(), &st), 0) << "a partial file was left";
    EXPECT_NE(stat(P("/tmp/romfsdnd").c_str(), &st), 0) << "the node was left";
  }
}

TEST_F(OmflashWhole, EraseSkipsAndNamesBadBlocks) {
  auto r = Run({"erase", "10"});
  EXPECT_EQ(r.status, 0);
  // Blocks 2 and 5 start at 2 * 16384 = 0x8000 and 5 * 16384 = 0x14000.
  EXPECT_EQ(r.err, "omflash: skipping bad block at 0x00008000\nomflash: skipping bad block at 0x00014000\n");
  EXPECT_EQ(ErasedBlocks(), 6u);
  // The bad blocks keep their old bytes while the six others read as 0xff.
  EXPECT_TRUE(ReadFile(image_path_) == Blocks({-1, -1, 2, -1, -1, 5, -1, -1}));

  WriteFile(image_path_, Pattern(8 * kBlock));
  // COUNT includes bad blocks: three blocks from 16k are 1, 2 and 3, of which two are erased. With
  // -q the skipped block is not named.
  r = Run({"-q", "erase", "10", "16k", "3"});  // blocks 1 to 3, 2 skipped
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(ReadFile(image_path_) == Blocks({0, -1, 2, -1, 4, 5, 6, 7}));
  r = Run({"erase", "10", "96k", "0"});  // COUNT 0: to the end
  EXPECT_EQ(r.status, 0);
  // The image was not refilled, so blocks 1 and 3 are still erased from the run before; this run
  // adds 6 and 7.
  EXPECT_TRUE(ReadFile(image_path_) == Blocks({0, -1, 2, -1, 4, 5, -1, -1}));
}

TEST_F(OmflashWhole, AFailedEraseStopsAndSaysWhere) {
  // The last column tells a stop on the way from a refusal at the start. With -N bad blocks are
  // not skipped, so blocks 0 and 1 are erased before block 2 fails, giving 2. A count of 9 on
  // eight blocks is refused before the first erase, giving 0.
  const struct {
    unsigned fault;
    std::vector<std::string> args;
    int status;
    std::string message;
    unsigned erased;
  } rows[] = {
      {OMHOST_FAULT_ERASE, {"erase", "10"}, 1,
       "omflash: erasing the block of partition 10 at 0x00000000 (MEMERASE) failed: Input/output error; "
       "nothing after it was erased\n", 0},
      {OMHOST_FAULT_BADBLOCK, {"erase", "10"}, 1,
       "omflash: asking whether the block of partition 10 at 0x00000000 is bad (MEMGETBADBLOCK) failed: "
       "Input/output error; nothing after it was erased\n", 0},
      {0, {"erase", "-N", "10"}, 1,
       "omflash: erasing the block of partition 10 at 0x00008000 (MEMERASE) failed: Input/output error; "
       "nothing after it was erased\n", 2},
      {0, {"erase", "10", "0", "9"}, 1, "omflash: partition 10 has 8 blocks from 0x00000000, not 9\n", 0},
      {0, {"erase", "10", "1000"}, 1,
       "omflash: start 1000 is not the start of a block of partition 10 (blocks of 16384 bytes, 131072 in "
       "all)\n", 0},
      {0, {"erase", "10", "x"}, 2, "omflash: bad start 'x'\nTry 'omflash --help'.\n", 0},
      {0, {"erase"}, 2, "omflash: erase takes INDEX [START [COUNT]]\nTry 'omflash --help'.\n", 0},
      {0, {"read", "-N", "10", "x"}, 2, "omflash: --noskipbad belongs to erase\nTry 'omflash --help'.\n", 0},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.message);
    // Reset for each row, or the two blocks erased by the -N row would be counted again in the
    // rows after it.
    ASSERT_EQ(OmHostMtdResetStats(10), 0);
    ASSERT_EQ(OmHostMtdSetFaults(10, row.fault), 0);
    const auto r = Run(row.args);
    ASSERT_EQ(OmHostMtdSetFaults(10, 0), 0);
    EXPECT_EQ(r.status, row.status);
    EXPECT_EQ(r.err, row.message);
    EXPECT_EQ(ErasedBlocks(), row.erased);
  }
}

// The upload asks about every block before it erases any: a failed query
// is no answer, and nothing is erased.
TEST_F(OmflashWhole, AnUploadWhoseBlockQueryFailsErasesNothing) {
  // One block would hold these 1000 bytes, yet the failed query must keep every block from being
  // erased.
  WriteFile(P("/osd.bin"), std::string(1000, 'o'));
  ASSERT_EQ(OmHostMtdResetStats(10), 0);
  ASSERT_EQ(OmHostMtdSetFaults(10, OMHOST_FAULT_BADBLOCK), 0);
  const auto r = Run({"-q", "upload-osd", P("/osd.bin")});
  ASSERT_EQ(OmHostMtdSetFaults(10, 0), 0);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "omflash: asking whether the block of partition 10 at 0x00000000 is bad (MEMGETBADBLOCK) "
                   "failed: Input/output error; nothing was erased\n");
  EXPECT_EQ(ErasedBlocks(), 0u);
  EXPECT_TRUE(ReadFile(image_path_) == Pattern(8 * kBlock));
}

// A reader that leaves early fails the copy; the node goes all the same,
// so the next operation does not meet it.
TEST_F(OmflashWhole, AReaderThatLeavesEarlyLeavesNoNode) {
  // Far more than a pipe and the reader's buffer hold, so the copy always
  // meets the closed pipe.
  ASSERT_EQ(Run({"sim", "create", "12", "8M", "16k", "nand"}).status, 0);
  // Built by hand because Run sends standard output to a file, and this test needs a pipe whose
  // reader quits after five bytes.
  const std::string cmd = std::string(OMFLASH_RUNNER) + " '" + OMFLASH_PATH + "' --root '" + sandbox_.root() +
                          "' read 12 - 2>'" + P("/err") + "' | head -c 5 >/dev/null";
  // A pipeline's status is that of its last command, so this 0 comes from head. The failure of
  // omflash is seen in its error text, which also shows that it got a write error and was not
  // killed by SIGPIPE.
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  EXPECT_EQ(ReadFile(P("/err")), "omflash: cannot write standard output: Broken pipe\n");
  struct stat st;
  EXPECT_NE(stat(P("/tmp/romfsdnd").c_str(), &st), 0) << "the node was left";
  EXPECT_EQ(Run({"read", "-l", "5", "12", "-"}).status, 0);
}

// An input that cannot be read is a message and exit 1, never an abort,
// and nothing is erased.
TEST_F(OmflashWhole, AnUnreadableInputErasesNothing) {
  // Partition 10 comes from SetUp, so both commands have a target. The 16k blocks here would make
  // write-loader fail by themselves, but the message expected is about the input, so the input has
  // to be read first.
  ASSERT_EQ(Run({"sim", "create", "8", "64k", "16k", "nand"}).status, 0);
  for (const char *command : {"upload-osd", "write-loader"}) {
    SCOPED_TRACE(command);
    ASSERT_EQ(OmHostMtdResetStats(10), 0);
    ASSERT_EQ(OmHostMtdResetStats(8), 0);
    // The shell can open a folder for reading; the failure comes with the tool's first read.
    const auto r = Run({command, "-"}, sandbox_.root());  // a folder as standard input
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "omflash: cannot read the image from standard input: Is a directory; nothing was erased\n");
    OmHostMtdStats s10{}, s8{};
    OmHostMtdGetStats(10, &s10);
    OmHostMtdGetStats(8, &s8);
    EXPECT_EQ(s10.erases + s8.erases, 0u);
  }
  // A regular file whose read fails (EIO at offset 0): once an uncaught
  // stream exception and SIGABRT.
  struct stat st;
  // The folder checks above have already run by now, so a skip gives up only the second half.
  if (stat("/proc/self/mem", &st) != 0 || !S_ISREG(st.st_mode)) GTEST_SKIP() << "SKIPPED: no /proc/self/mem";
  for (const char *command : {"upload-osd", "write-loader"}) {
    // Inside the tool this path is its own memory, where nothing is mapped at address 0. It counts
    // as a regular file, so it gets past that check and fails at the read.
    const auto r = Run({command, "/proc/self/mem"});
    EXPECT_EQ(r.status, 1) << command;
    EXPECT_EQ(r.err, "omflash: cannot read /proc/self/mem: Input/output error; nothing was erased\n");
  }
  // Not reset since the loop over the folder input, so a late erase from its last command would
  // show here too.
  OmHostMtdStats s10{}, s8{};
  OmHostMtdGetStats(10, &s10);
  OmHostMtdGetStats(8, &s8);
  EXPECT_EQ(s10.erases + s8.erases, 0u);
}

}  // namespace
