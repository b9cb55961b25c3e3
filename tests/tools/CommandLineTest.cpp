// omcfg and omflash as a shell meets them: a table of command lines, each
// with its standard input, and the exact standard output, standard error
// and exit status that it must give. The rows of a table run in order on
// one simulated device, so a row sees what the rows before it stored.
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <vector>

#include "OmCgi.h"
#include "OmCgiHost.h"
#include "support/Capture.h"
#include "support/Sandbox.h"

namespace {

using omtest::ReadFile;
using omtest::WriteFile;

// How `out` and `err` of a row are compared.
enum Match { kExact, kContains };

// One command line and what it must give. The line is read twice before the tool sees it, first as
// a C++ literal and then by the shell: four backslashes in the source are two in the shell's
// single quotes, which the tool takes as one escaped backslash.
struct Row {
  const char *line;  // after the tool's name; $R is the sandbox root
  const char *in;    // standard input
  int status;
  const char *out;
  const char *err;
  Match match = kExact;
  int stores = -1;  // erases of partition 4 that the row makes; -1 any
};

// Runs the real tool binaries through the shell. gtest builds a new fixture for each test, so the
// simulated device starts afresh with each test and keeps its state only between the runs within
// one.
class CommandLine : public omtest::SandboxTest {
 protected:
  struct Result {
    int status;
    std::string out, err;
  };

  // Runs one command line with its three standard streams tied to files in the sandbox. The line
  // goes to the shell unquoted on purpose, because rows use quotes and $(printf ...) to build
  // arguments holding newlines or bytes above 0x7F.
  Result Run(const char *tool, const std::string &line, const std::string &in) {
    // Each pass searches from the start again. The loop ends because the sandbox path, a fixed
    // prefix with letters and digits from mkdtemp, never contains $R itself.
    std::string expanded = line;
    for (std::size_t at; (at = expanded.find("$R")) != std::string::npos;)
      expanded.replace(at, 2, sandbox_.root());
    const std::string o = P("/run.out"), e = P("/run.err"), i = P("/run.in");
    WriteFile(i, in);
    const std::string cmd = std::string(tool) + " " + expanded + " <'" + i + "' >'" + o + "' 2>'" + e + "'";
    const int st = std::system(cmd.c_str());
    // The braces evaluate in order, after the command has ended, so both files are complete when
    // read. A shell that did not exit normally gives -1, which no row expects.
    return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, ReadFile(o), ReadFile(e)};
  }

  // Erases of partition 4 so far. The tool runs as a process of its own, so comparing this figure
  // before and after a run relies on the host keeping it where both processes see it. Without such
  // a partition the figure is of no use, and the omflash rows leave stores at -1.
  unsigned Erases() {
    OmHostMtdStats s{};
    OmHostMtdGetStats(4, &s);
    return s.erases;
  }

  // Runs the rows in order and keeps going after a mismatch, since the checks are EXPECTs. One
  // wrong row can therefore make later ones fail too, so look at the first failure reported.
  void RunTable(const char *tool, const std::vector<Row> &rows) {
    for (const Row &row : rows) {
      SCOPED_TRACE(row.line);
      // Taken anew for each row, because the count grows over the whole table and only the row's
      // own share is compared.
      const unsigned before = Erases();
      const Result r = Run(tool, row.line, row.in);
      EXPECT_EQ(r.status, row.status) << r.err;
      if (row.match == kExact) {
        EXPECT_EQ(r.out, row.out);
        EXPECT_EQ(r.err, row.err);
      } else {
        // An empty expected text is found in any output, so such a row leaves that stream
        // unchecked. The row that reads the script $R/none, for example, checks only the status
        // and that nothing was erased.
        EXPECT_NE(r.out.find(row.out), std::string::npos) << r.out;
        EXPECT_NE(r.err.find(row.err), std::string::npos) << r.err;
      }
      // With stores at 0 this proves that a refused command did not touch the flash; with 1, that
      // several items given at once were stored together. For example, 3 erases before and 4 after
      // match a row with stores at 1.
      if (row.stores >= 0) EXPECT_EQ(Erases() - before, static_cast<unsigned>(row.stores));
    }
  }
};

constexpr char kTry[] = "Try 'omcfg --help'.\n";

TEST_F(CommandLine, Omcfg) {
  ASSERT_EQ(OmHostMtdCreate(4, 65536, 16384, MTD_NANDFLASH, nullptr, 0), 0);
  const std::string version = std::string("omcfg (libOmCgi) ") + OMCGI_VERSION + "\n";
  const std::string no_root = "omcfg: --root " + sandbox_.root() + "/nowhere: No such file or directory\n";
  const std::vector<Row> rows = {
      {"--version", "", 0, version.c_str(), ""},
      {"-V list", "", 0, version.c_str(), ""},
      {"--help", "", 0, "Exit status: 0 done, 1 the operation failed, 2 wrong usage", "", kContains},
      {"list -h", "", 0, "  set -s FILE ", "", kContains},
      {"", "", 2, "", "omcfg: no command given\nTry 'omcfg --help'.\n"},
      {"--bogus list", "", 2, "", "omcfg: unknown option '--bogus'\nTry 'omcfg --help'.\n"},
      {"-x list", "", 2, "", "omcfg: unknown option '-x'\nTry 'omcfg --help'.\n"},
      {"list --root", "", 2, "", "omcfg: option '--root' needs an argument\nTry 'omcfg --help'.\n"},
      {"--root=$R/nowhere list", "", 2, "", no_root.c_str()},
      {"--root $R/nowhere get channel", "", 2, "", no_root.c_str()},
      {"-r $R frobnicate", "", 2, "", "omcfg: unknown command 'frobnicate'\nTry 'omcfg --help'.\n"},
      {"-r $R list 1", "", 2, "", "omcfg: wrong number of arguments for list\nTry 'omcfg --help'.\n"},
      // Options after the command; -q drops the library's lines, and there
      // is nothing to report on success.
      {"reset 0x80 -q --root $R", "", 0, "", "", kExact, 1},
      {"--root=$R get ip_address channel device_name", "", 0, "192.168.1.1\n0\nZNT_Dongle\n", ""},
      {"-r $R get channel no_such_item", "", 2, "", "omcfg: unknown item: no_such_item\n"},
      // Several items, one store; a backslash is written "\\".
      {"-r $R set 'device_name=lobby\\\\room' channel=6 ip_address=10.0.0.2", "", 0, "", "", kExact, 1},
      {"-r $R get device_name channel CFG_IP_ADDRESS", "", 0, "lobby\\\\room\n6\n10.0.0.2\n", ""},
      {"-r $R set channel 11", "", 0, "", "", kExact, 1},
      {"-r $R get 35", "", 0, "11\n", ""},
      // A bad value anywhere stores nothing.
      {"-r $R set channel=7 ip_address=10.0.0.256", "", 2, "",
       "omcfg: CFG_IP_ADDRESS: not an IPv4 address: 10.0.0.256\n", kExact, 0},
      {"-r $R set \"device_name=$(printf 'a\\nb=c')\"", "", 2, "",
       "omcfg: CFG_DEVICE_NAME: write a byte outside printable ASCII as \\xHH: a\\x0ab=c\n", kExact, 0},
      {"-r $R set \"device_name=$(printf 'caf\\303\\251')\"", "", 2, "",
       "omcfg: CFG_DEVICE_NAME: write a byte outside printable ASCII as \\xHH: caf\\xc3\\xa9\n", kExact, 0},
      {"-r $R set 'device_name=a\\b'", "", 2, "",
       "omcfg: CFG_DEVICE_NAME: bad escape in text (\\\\ or \\xHH): a\\b\n", kExact, 0},
      {"-r $R set channel", "", 2, "", "omcfg: expected NAME=VALUE or NAME VALUE: channel\n", kExact, 0},
      // NAME VALUE with the value's words joined by blanks, as fw_setenv takes them.
      {"-r $R set device_name Two  Words", "", 0, "", "", kExact, 1},
      {"-r $R get device_name", "", 0, "Two Words\n", ""},
      // Any byte through \xHH (the text itself printable: the rest follows
      // its terminator), and get gives back what set took.
      {"-r $R set 'device_name=a\\x00b\\x0a\\xff'", "", 0, "", "", kExact, 1},
      {"-r $R get device_name", "", 0, "a\\x00b\\x0a\\xff\n", ""},
      // A value the item rules refuse stores nothing, the good ones beside it neither.
      {"-r $R set channel=7 'device_name=a\\x0ab'", "", 2, "",
       "omcfg: CFG_DEVICE_NAME: texts hold printable ASCII only: a\\x0ab\n", kExact, 0},
      {"-r $R set dhcp_enable 2", "", 2, "", "omcfg: CFG_DHCP_ENABLE: an on/off item is 0, 1 or erased (255): 2\n",
       kExact, 0},
      // A number is stored as typed or refused, never wrapped.
      {"-r $R set ip_type=-1", "", 2, "", "omcfg: CFG_IP_TYPE: not an 8-bit number (0 to 255): -1\n", kExact, 0},
      {"-r $R set", "", 2, "", "omcfg: set needs NAME=VALUE, NAME VALUE or -s FILE\nTry 'omcfg --help'.\n"},
      {"-r $R get 35", "", 0, "11\n", ""},
      // fw_setenv -s: NAME=VALUE lines from a file or standard input.
      {"-r $R set -s -", "# a comment\n\nchannel=9\ndevice_name=hall \\x41\n", 0, "", "", kExact, 1},
      {"-r $R get channel device_name", "", 0, "9\nhall A\n", ""},
      // A script is stored as it is, a backup as it was, with a warning for
      // each item that breaks a rule.
      {"-r $R set -s -", "device_name=hall\\x01\n", 0, "",
       "omcfg: warning: CFG_DEVICE_NAME: texts hold printable ASCII only: hall\\x01\n", kExact, 1},
      {"-r $R get device_name", "", 0, "hall\\x01\n", ""},
      {"-r $R set 'device_name=hall A'", "", 0, "", "", kExact, 1},
      {"-r $R set --script=- ", "channel=1\nnonsense\n", 2, "",
       "omcfg: -:2: expected NAME=VALUE or NAME VALUE: nonsense\n",
       kExact, 0},
      {"-r $R set -s $R/none", "", 1, "", "", kContains, 0},
      {"-r $R set -s - channel=1", "", 2, "",
       "omcfg: set takes -s FILE or NAME=VALUE arguments, not both\nTry 'omcfg --help'.\n"},
      {"-r $R get -s - channel", "", 2, "", "omcfg: -s belongs to set\nTry 'omcfg --help'.\n"},
      {"-r $R get --support channel", "", 2, "", "omcfg: --support belongs to reset\nTry 'omcfg --help'.\n"},
      // The library's diagnostics go to standard error, or nowhere with -q.
      {"-r $R reset --support 0x80", "", 1, "", "No such file or directory. (/etc/content/support.conf)\n",
       kContains, 0},
      {"-r $R -q reset --support 0x80", "", 1, "", "omcfg: the factory reset from the support file failed (-1)\n",
       kExact, 0},
      {"-r $R reset 0x200", "", 2, "", "omcfg: bad mask: 0x200 (0 to 0x1ff, or group names: all, "
       "all-but-model, web, network, display, ports, mac)\nTry 'omcfg --help'.\n", kExact, 0},
      {"-r $R reset web,bogus", "", 2, "", "omcfg: bad mask: web,bogus", kContains, 0},
      {"-r $R reset web,", "", 2, "", "omcfg: bad mask: web,", kContains, 0},
      // Group names: the web group alone leaves the network as it was.
      {"-r $R -q set channel=2 'device_name=x'", "", 0, "", "", kExact, 1},
      {"-r $R -q reset network", "", 0, "", "", kExact, 1},
      {"-r $R get channel device_name", "", 0, "0\nx\n", ""},
      {"-r $R -q reset display,web", "", 0, "", "", kExact, 1},
      {"-r $R get channel device_name", "", 0, "0\nZNT_Dongle\n", ""},
  };
  RunTable(OMCFG_PATH, rows);
  struct stat st;
  EXPECT_NE(stat(P("/nowhere").c_str(), &st), 0) << "a missing --root was created";
}

// Stores a device name that holds a newline and a backslash, then checks that get and dump print
// it on one line, and that set accepts lines taken from dump.
TEST_F(CommandLine, OmcfgDumpAndGetEscapeWhatTheyRead) {
  ASSERT_EQ(OmHostMtdCreate(4, 65536, 16384, MTD_NANDFLASH, nullptr, 0), 0);
  ASSERT_EQ(Run(OMCFG_PATH, "-q -r $R reset 0x80", "").status, 0);
  // Written behind the tool's back, as a program of the device could.
  ASSERT_EQ(OmSysCfgReadFlash(gOmSysCfg, OM_SYS_CFG_SIZE), 0);
  OmCfgValue v{};
  // The 16 bytes are a, a newline, the 13 characters of CFG_CHANNEL=3 and one backslash. The
  // terminator is not copied; the zeroed value supplies it.
  std::memcpy(v.value, "a\nCFG_CHANNEL=3\\", 16);
  ASSERT_EQ(OmSysSetCfg(CFG_DEVICE_NAME, v), 0);
  ASSERT_EQ(OmSysCfgStore(), 0);

  const Result get = Run(OMCFG_PATH, "-r $R get device_name", "");
  EXPECT_EQ(get.status, 0);
  // The newline comes out as \x0a and the backslash doubled, followed by the one real newline that
  // ends the line.
  EXPECT_EQ(get.out, "a\\x0aCFG_CHANNEL=3\\\\\n");
  const Result dump = Run(OMCFG_PATH, "-r $R dump", "");
  EXPECT_EQ(dump.status, 0);
  EXPECT_NE(dump.out.find("\nCFG_DEVICE_NAME=a\\x0aCFG_CHANNEL=3\\\\\n"), std::string::npos);
  // Printed raw, the name would have made a line of its own that reads like a channel setting, and
  // set -s would have taken it as one.
  EXPECT_EQ(dump.out.find("\nCFG_CHANNEL=3\n"), std::string::npos) << "a value forged a line";
  for (char c : dump.out) EXPECT_TRUE(c == '\n' || (c >= 0x20 && c < 0x7F)) << static_cast<int>(c);

  // What dump printed, set reads back: the printable lines restore as they were.
  std::string script;
  for (const char *name : {"CFG_CHANNEL=", "CFG_IP_ADDRESS=", "CFG_NET_MAC="}) {
    const std::size_t at = dump.out.find(std::string("\n") + name);
    ASSERT_NE(at, std::string::npos) << name;
    // Takes the line with its newline: at is the newline before it, so with at 10 and the next
    // newline at 25 the 15 characters 11 to 25 are copied.
    script += dump.out.substr(at + 1, dump.out.find('\n', at + 1) - at);
  }
  // Changes all three items first, so that the equal dump at the end can only come from the script
  // having restored them.
  EXPECT_EQ(Run(OMCFG_PATH, "-r $R set channel=4 ip_address=1.2.3.4 net_mac=00:00:00:00:00:01", "").status, 0);
  EXPECT_EQ(Run(OMCFG_PATH, "-r $R set -s -", script).status, 0);
  const Result again = Run(OMCFG_PATH, "-r $R dump", "");
  EXPECT_EQ(again.out, dump.out);
}

TEST_F(CommandLine, Omflash) {
  const std::string version = std::string("omflash (libOmCgi) ") + OMCGI_VERSION + "\n";
  // Larger than two erase blocks of 16384 bytes (32768), so the upload has to go on into a third.
  WriteFile(P("/osd.bin"), std::string(40000, 'x'));
  // The last rows build on each other: five x are read back from the first upload, then four y are
  // uploaded. The fifth byte then reads 0xff, the state of erased flash, and not the old x.
  const std::vector<Row> rows = {
      {"--version", "", 0, version.c_str(), ""},
      {"sim show -V", "", 0, version.c_str(), ""},
      {"--help", "", 0, "Exit status: 0 done, 1 the operation failed, 2 wrong usage.\n", "", kContains},
      {"", "", 2, "", "omflash: no command given\nTry 'omflash --help'.\n"},
      {"--bogus sim show", "", 2, "", "omflash: unknown option '--bogus'\nTry 'omflash --help'.\n"},
      {"sim show --root", "", 2, "", "omflash: option '--root' needs an argument\nTry 'omflash --help'.\n"},
      {"--root $R/nowhere sim show", "", 2, "", "", kContains},
      {"sim create 10 128k 16k nand --root=$R", "", 0, "", ""},
      {"-r $R sim create 10 128k 16k nor", "", 1, "", "omflash: partition 10 exists; --force replaces it\n"},
      {"-r $R sim create 10 128k 16k nand 3 --force", "", 0, "", ""},
      {"sim show -r $R", "", 0,
       "index=10 type=nand type_code=4 size=131072 erasesize=16384 writesize=512 bad_blocks=3 faults=0x0 "
       "erases=0 erased_blocks=0 writes=0 bytes_written=0 reads=0 getinfo=0 badblock_queries=0\n",
       ""},
      // The library's erase lines reach standard error, or nowhere with -q.
      {"-r $R upload-osd $R/osd.bin", "", 0, "", "erase 16384\n", kContains},
      {"-r $R upload-osd $R/osd.bin -q", "", 0, "", ""},
      {"-q -r $R read-osd 16", "", 2, "", "omflash: read-osd takes LEN and FILE\nTry 'omflash --help'.\n"},
      {"-q -r $R read-osd 5 -", "", 0, "xxxxx", ""},
      {"-q -r $R --verify read-osd 5 -", "", 2, "",
       "omflash: --verify belongs to write-loader and upload-osd\nTry 'omflash --help'.\n"},
      {"-q -r $R --verify upload-osd - ", "yyyy", 0, "", ""},
      {"-q -r $R read-osd 5 -", "", 0, "yyyy\xff", ""},
  };
  RunTable(OMFLASH_PATH, rows);
  struct stat st;
  EXPECT_NE(stat(P("/nowhere").c_str(), &st), 0) << "a missing --root was created";
  // The one create that asked for nor was refused and the forced one after it asked for nand, so
  // the list must not mention nor.
  EXPECT_EQ(Run(OMFLASH_PATH, "-r $R sim show", "").out.find("nor"), std::string::npos);
}

}  // namespace

namespace {

// With no root built in, the tools and the library reach the simulated
// device only through --root or OMCGI_HOST_ROOT, never the machine's own
// paths, and the library carries no folder of the tree it was built in.
TEST_F(CommandLine, WithoutARootNothingIsReached) {
  if (std::string(OMCGI_HOST_ROOT_SETTING) != "")
    GTEST_SKIP() << "SKIPPED: this build has the root " << OMCGI_HOST_ROOT_SETTING << " built in";
  EXPECT_EQ(ReadFile(OMCGI_LIBRARY).find(std::string(OMCGI_SOURCE_DIR) + "/.device"), std::string::npos);
  ASSERT_EQ(OmHostMtdCreate(4, 65536, 16384, MTD_NANDFLASH, nullptr, 0), 0);
  const std::string none = "env -u OMCGI_HOST_ROOT ", env = "env OMCGI_HOST_ROOT=" + sandbox_.root() + " ";
  const struct {
    std::string line;
    int status;
    std::string out, err;
  } rows[] = {
      {none + OMCFG_PATH + " get channel", 2, "",
       "omcfg: no simulated device: give --root DIR (or set OMCGI_HOST_ROOT)\nTry 'omcfg --help'.\n"},
      {none + OMCFG_PATH + " set channel=1", 2, "",
       "omcfg: no simulated device: give --root DIR (or set OMCGI_HOST_ROOT)\nTry 'omcfg --help'.\n"},
      {none + OMFLASH_PATH + " sim show", 2, "",
       "omflash: no simulated device: give --root DIR (or set OMCGI_HOST_ROOT)\nTry 'omflash --help'.\n"},
      {none + OMCFG_PATH + " list", 0,
       "id   name                             offset length type  shown as\n", ""},
      {env + OMCFG_PATH + " get channel", 0, "255\n", ""},
  };
  for (const auto &row : rows) {
    const Result r = Run("", row.line, "");
    EXPECT_EQ(r.status, row.status) << row.line;
    EXPECT_EQ(r.out.substr(0, row.out.size()), row.out) << row.line;  // list: its first line
    EXPECT_EQ(r.err, row.err) << row.line;
  }
}

}  // namespace
