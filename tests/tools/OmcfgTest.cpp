/*
 * Runs the omcfg program as a separate process on a simulated flash partition and checks its exit
 * status, its exact output and what it stored. The fixture makes partition 4 in a sandbox, and
 * commands go through a shell with the sandbox as root. The erase counter of the simulated flash
 * tells whether a command stored anything, so a refused command is checked by an unchanged count
 * as well as by its message. Later tests write images through the library or read the partition's
 * backing file directly, which gives a view of the flash that does not depend on omcfg.
 */
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

#include "ItemFormat.h"
#include "ItemRuleCases.h"
#include "ItemRules.h"
#include "OmCgi.h"
#include "OmCgiHost.h"
#include "support/Capture.h"
#include "support/Sandbox.h"

namespace {

// `out` holds standard output and standard error together; `status` is the exit status, or -1 when
// the shell did not exit normally.
struct ToolRun {
  int status;
  std::string out;
};

class Omcfg : public omtest::SandboxTest {
 protected:
  // The partition is made without contents and no defaults are stored, so a test that needs
  // factory values has to run a reset first.
  void SetUp() override { ASSERT_EQ(OmHostMtdCreate(4, 65536, 16384, 4, nullptr, 0), 0); }

  // Joins `args` into a shell command as they are, so a caller must quote values with spaces,
  // parentheses or backslashes. Error messages are sent into the same pipe, which lets tests
  // compare the whole output in one string.
  ToolRun Tool(const std::string &args) {
    const std::string cmd = std::string(OMCFG_PATH) + " --root " + sandbox_.root() + " " + args + " 2>&1";
    ToolRun r{};
    FILE *p = popen(cmd.c_str(), "r");
    std::array<char, 4096> buf;
    size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) r.out.append(buf.data(), n);
    const int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
  }
  // One store costs one erase of the partition here, so the erase count serves as the number of
  // stores. It also counts erases made by the omcfg processes, so tests compare it before and
  // after a run.
  unsigned Stores() {
    OmHostMtdStats s{};
    OmHostMtdGetStats(4, &s);
    return s.erases;
  }
};

// Items can be given by full name, by the short lower-case name or by number. Each value must come
// back from get exactly as it was typed.
TEST_F(Omcfg, SetThenGetEveryKindOfItem) {
  const struct {
    const char *item, *value;
  } cases[] = {
      {"CFG_IP_ADDRESS", "10.0.0.2"}, {"ip_address", "192.168.1.1"}, {"57", "lobby dongle"},
      {"CFG_NET_MAC", "00:1a:2b:03:04:05"}, {"CFG_BANDWIDTH", "65535"}, {"CFG_CHANNEL", "11"},
      {"CFG_ITEM_59", "bb01901f11040000"}, {"CFG_IDLE_TIME", "4294967295"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.item);
    EXPECT_EQ(Tool(std::string("set ") + c.item + " '" + c.value + "'").status, 0);
    ToolRun r = Tool(std::string("get ") + c.item);
    EXPECT_EQ(r.status, 0);
    std::string expected = c.value;
    if (expected.size() < 16 && std::string(c.item) == "CFG_ITEM_59") expected.resize(16, '0');
    EXPECT_EQ(r.out, expected + "\n");
  }
  const ToolRun dump = Tool("dump");
  // This item was set by its number, 57, above; the dump shows it under its name.
  EXPECT_NE(dump.out.find("CFG_DEVICE_NAME=lobby dongle\n"), std::string::npos);
  EXPECT_NE(Tool("list").out.find(" 20  CFG_IP_ADDRESS"), std::string::npos);
}

TEST_F(Omcfg, BadInputIsRefusedAndNothingIsStored) {
  // Gives the channel a known value and the counter a starting point. After the loop both must be
  // unchanged, so neither a wrong write nor a rewrite of the same value goes unnoticed.
  ASSERT_EQ(Tool("set CFG_CHANNEL 1").status, 0);
  const unsigned stores = Stores();
  const char *bad[] = {"set CFG_IP_ADDRESS 10.0.0.256", "set CFG_IP_ADDRESS 10.0.0", "set CFG_CHANNEL 256",
                       "set CFG_CHANNEL abc", "set CFG_NET_MAC 00:11:22:33:44", "set CFG_UNI_LOGINCODE 12345",
                       "set CFG_ITEM_59 xyz", "set NO_SUCH_ITEM 1", "set 201 1", "get NO_SUCH_ITEM"};
  for (const char *args : bad) {
    const ToolRun r = Tool(args);
    EXPECT_NE(r.status, 0) << args;
    EXPECT_NE(r.out.find("omcfg: "), std::string::npos) << args;
  }
  EXPECT_EQ(Stores(), stores);
  EXPECT_EQ(Tool("get CFG_CHANNEL").out, "1\n");
}

// Makes one shell word of any text. A single quote cannot stand inside single quotes, so it closes
// them, adds an escaped quote and opens them again: it's becomes 'it'\''s'.
std::string Quoted(const std::string &word) {
  std::string out = "'";
  for (const char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// A typed value that the item rules refuse by itself is refused with the
// reason and the value as typed, in both forms of set, and nothing is
// stored; one they take is stored and get gives it back. Every row of the
// rules' table, typed as get shows its value.
TEST_F(Omcfg, TypedValuesFollowTheItemRules) {
  ASSERT_EQ(Tool("-q reset all").status, 0);
  for (const omtest::ItemRuleCase &c : omtest::ItemRuleCases()) {
    SCOPED_TRACE(c.what);
    // The value starts as zeros, which supplies the zero rest that the table's rows leave out.
    OmCfgValue v{};
    if (!c.bytes.empty()) std::memcpy(v.value, c.bytes.data(), c.bytes.size());
    // Format turns raw bytes into what a user would type: the row ending in the byte 1 becomes
    // lobby\x01, with the byte written as an escape.
    const std::string name = omcfg::ItemName(c.id), typed = omcfg::Format(c.id, v);
    for (const std::string &args : {"set " + name + "=" + Quoted(typed), "set " + name + " " + Quoted(typed)}) {
      SCOPED_TRACE(args);
      // Read anew for each command, because several rows set the same item and an earlier row may
      // have changed it.
      const std::string old = Tool("get " + name).out;
      const unsigned stores = Stores();
      const ToolRun r = Tool(args);
      if (c.typed == ITEM_OK) {
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "");
        // The second form sets the value the first has just stored and must still add one to the
        // count: an unchanged value is written again.
        EXPECT_EQ(Stores(), stores + 1);
        EXPECT_EQ(Tool("get " + name).out, typed + "\n");
      } else {
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "omcfg: " + name + ": " + item_problem_text(c.typed) + ": " + typed + "\n");
        EXPECT_EQ(Stores(), stores);
        EXPECT_EQ(Tool("get " + name).out, old);
      }
    }
  }
}

TEST_F(Omcfg, RefusesToStoreWhenTheLoadFails) {
  // A set loads the image, changes an item and stores the image. If it went on after a failed
  // load, it would write back settings it had never read, so the erase count must stay at 0.
  OmHostMtdSetFaults(4, OMHOST_FAULT_READ);
  const ToolRun r = Tool("set CFG_CHANNEL 3");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("omcfg: loading the configuration from partition 4 failed: Input/output error\n"),
            std::string::npos) << r.out;
  OmHostMtdSetFaults(4, 0);
  EXPECT_EQ(Stores(), 0u);
}

TEST_F(Omcfg, ResetsAndRefreshReportTheLibrarysResult) {
  ToolRun r = Tool("reset 0x80");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(Tool("get CFG_MODEL").out, "ZNT500 1001111000\n");
  EXPECT_EQ(Tool("get CFG_IP_ADDRESS").out, "192.168.1.1\n");

  r = Tool("reset --support 0x80");  // no support file yet
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("omcfg: the factory reset from the support file failed (-1)\n"), std::string::npos);

  std::FILE *f = std::fopen((sandbox_.root() + "/etc/content/support.conf").c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fputs("DEFAULT_MODEL=ZNT500\nDEFAULT_IP_ADDRESS=10.0.0.2\n", f);
  std::fclose(f);
  r = Tool("reset --support 0x10");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.find("omcfg: "), std::string::npos) << r.out;
  EXPECT_EQ(Tool("get CFG_IP_ADDRESS").out, "10.0.0.2\n");

  const unsigned stores = Stores();
  r = Tool("refresh");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.find("omcfg: "), std::string::npos) << r.out;
  EXPECT_EQ(Stores(), stores + 1);  // the built-in model string differs
  // The refresh before this one has already settled the difference, so a second run must find
  // nothing to do: no reset message and no further store.
  EXPECT_EQ(Tool("refresh").out.find("######reset now"), std::string::npos);
  EXPECT_EQ(Stores(), stores + 1);

  // Malformed commands end with status 2, while the well-formed reset that failed above ended with
  // 1.
  for (const char *bad : {"reset", "reset 0x200", "reset abc", "reset --support", "reset --x 1"})
    EXPECT_EQ(Tool(bad).status, 2) << bad;
}

// The bytes partition 4 holds at its first block (no bad blocks here).
std::string Stored(const omtest::Sandbox &sandbox) {
  // Reads the file behind the simulated partition instead of asking omcfg, so a fault in the
  // tool's own reading cannot hide one in its writing. The partition is longer than the image,
  // hence the cut.
  char path[4096];
  EXPECT_EQ(OmHostMtdImagePath(4, path, sizeof path), 0);
  return omtest::ReadFile(path).substr(0, OM_SYS_CFG_SIZE);
}

// Stores through the library, past the item rules of omcfg, so that noise can be put in the
// partition too. `image` must hold at least OM_SYS_CFG_SIZE bytes. A failed ASSERT leaves only
// this function; the calling test goes on.
void StoreImage(const std::string &image) {
  std::memcpy(gOmSysCfg, image.data(), OM_SYS_CFG_SIZE);
  ASSERT_EQ(OmSysCfgStore(), 0);
}

// The items that set -s names in its warnings, one a line.
std::string Warned(const std::string &out) {
  const std::string prefix = "omcfg: warning: ";
  std::string names;
  // A line "omcfg: warning: CFG_DEVICE_NAME: ..." adds "CFG_DEVICE_NAME ". A line without the
  // prefix fails the test, so set -s may print nothing but warnings. A last line without a newline
  // is taken to the end of the text.
  for (std::size_t at = 0; at < out.size();) {
    const std::size_t end = out.find('\n', at);
    const std::string line = out.substr(at, end - at);
    EXPECT_EQ(line.rfind(prefix, 0), 0u) << line;
    names += line.substr(prefix.size(), line.find(':', prefix.size()) - prefix.size()) + " ";
    at = end == std::string::npos ? out.size() : end + 1;
  }
  return names;
}

// The items of `image` that break an item rule over `stored`.
std::string BreakingRules(const std::string &image, const std::string &stored) {
  // Builds the names in the form Warned gives, each followed by a space and in order of id.
  // Comparing the two strings therefore checks the order of the warnings as well.
  unsigned char problems[OM_CFG_ITEM_COUNT];
  image_problems(reinterpret_cast<const unsigned char *>(image.data()),
                 reinterpret_cast<const unsigned char *>(stored.data()), problems);
  std::string names;
  for (int id = 0; id < OM_CFG_ITEM_COUNT; ++id)
    if (problems[id] != ITEM_OK) names += std::string(item_name(id)) + " ";
  return names;
}

// The manual's backup: dump, anything stored since, set -s of the dump;
// the partition then holds the dumped image again, byte for byte, and
// set -s has warned of each item that breaks a rule.
TEST_F(Omcfg, DumpThenSetRestoresTheImageByteForByte) {
  ASSERT_EQ(Tool("-q reset 0x80").status, 0);
  const std::string factory = Stored(sandbox_);
  std::mt19937 random(28);
  // The generator is captured by reference, so each call goes on where the last one stopped and
  // the two random images differ, while the fixed seed repeats them from run to run.
  auto noise = [&random] {
    std::string image(OM_SYS_CFG_SIZE, '\0');
    for (char &c : image) c = static_cast<char>(random());
    return image;
  };
  const struct {
    const char *what;
    std::string image;
  } images[] = {
      {"factory reset of an erased partition", factory},
      {"erased", std::string(OM_SYS_CFG_SIZE, '\xff')},
      {"zero", std::string(OM_SYS_CFG_SIZE, '\0')},
      {"random 1", noise()},
      {"random 2", noise()},
  };
  const std::string script = P("/saved.cfg");
  for (const auto &from : images) {
    SCOPED_TRACE(from.what);
    StoreImage(from.image);
    const ToolRun dump = Tool("dump");
    ASSERT_EQ(dump.status, 0) << dump.out;
    omtest::WriteFile(script, dump.out);
    for (const auto &over : images) {
      // Restoring an image over itself would pass even if set did nothing. Five images over the
      // four others make 20 restores.
      if (&over == &from) continue;
      SCOPED_TRACE(std::string("restored over ") + over.what);
      StoreImage(over.image);
      const ToolRun set = Tool("set -s " + script);
      // Status 0 is expected for the noise images too: a script's values that break rules are
      // warned of but stored, or a backup of such a partition could not be restored.
      EXPECT_EQ(set.status, 0) << set.out;
      // EXPECT_TRUE on the comparison keeps a failure from printing two binary images of 8192
      // bytes.
      EXPECT_TRUE(Stored(sandbox_) == from.image);
      EXPECT_EQ(Warned(set.out), BreakingRules(from.image, over.image));
      EXPECT_EQ(Tool("dump").out, dump.out);
    }
  }
}

// --image: the same commands on a file, the partition untouched; a file
// longer than one image (a partition read whole) keeps its tail.
TEST_F(Omcfg, ImageFilesAreReadAndEditedLikeThePartition) {
  ASSERT_EQ(Tool("-q reset 0x80").status, 0);
  const std::string file = P("/backup.bin");
  const std::string tail(3 * 16384, '\x5a');
  omtest::WriteFile(file, Stored(sandbox_) + tail);
  // A mode set on purpose, compared after the edits, shows that writing the image back keeps the
  // file's permissions.
  ASSERT_EQ(chmod(file.c_str(), 0640), 0);
  const unsigned stores = Stores();
  EXPECT_EQ(Tool("--image " + file + " dump").out, Tool("dump").out);
  // The option is taken as --image FILE, --image=FILE and -i FILE; the test uses all three. The
  // second item is quoted for the shell because of the space in its value.
  ToolRun r = Tool("--image=" + file + " set channel=9 'device_name=on file'");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(Tool("-i " + file + " get channel device_name").out, "9\non file\n");
  // The partition still has its factory channel 0 while the file now says 9.
  EXPECT_EQ(Tool("get channel").out, "0\n");
  // The item rules as on the partition: a typed value refused, a script
  // stored with its warning.
  r = Tool("-i " + file + " set 'device_name=on\\x01file'");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "omcfg: CFG_DEVICE_NAME: texts hold printable ASCII only: on\\x01file\n");
  EXPECT_EQ(Tool("-i " + file + " get device_name").out, "on file\n");
  omtest::WriteFile(P("/odd.cfg"), "device_name=on\\x01file\n");
  r = Tool("-i " + file + " set -s " + P("/odd.cfg"));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "omcfg: warning: CFG_DEVICE_NAME: texts hold printable ASCII only: on\\x01file\n");
  EXPECT_EQ(Tool("-i " + file + " get device_name").out, "on\\x01file\n");
  EXPECT_EQ(Stores(), stores);
  const std::string edited = omtest::ReadFile(file);
  EXPECT_EQ(edited.size(), OM_SYS_CFG_SIZE + tail.size());
  EXPECT_TRUE(edited.substr(OM_SYS_CFG_SIZE) == tail);
  struct stat st;
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);

  omtest::WriteFile(P("/short.bin"), std::string(100, '\0'));
  const struct {
    std::string args;
    int status;
    std::string message;
  } refused[] = {
      {"-i " + P("/none.bin") + " get channel", 1,
       "omcfg: cannot open the image file " + P("/none.bin") + ": No such file or directory\n"},
      {"-i " + P("/short.bin") + " set channel=1", 1,
       "omcfg: the image file " + P("/short.bin") +
           " holds 100 bytes; a configuration image is 8192 (omflash read 4 FILE makes one)\n"},
      {"-i " + P("/tmp") + " dump", 1, "omcfg: the image file " + P("/tmp") + " is not a regular file\n"},
      {"-i " + file + " reset 0x80", 2, "omcfg: reset works on partition 4, not on --image\nTry 'omcfg --help'.\n"},
      {"-i " + file + " refresh", 2, "omcfg: refresh works on partition 4, not on --image\nTry 'omcfg --help'.\n"},
  };
  // Status 1 stands for a file that cannot be used, status 2 for a command that does not go with
  // --image.
  for (const auto &row : refused) {
    r = Tool(row.args);
    EXPECT_EQ(r.status, row.status) << row.args;
    EXPECT_EQ(r.out, row.message) << row.args;
  }
  EXPECT_EQ(omtest::ReadFile(P("/short.bin")), std::string(100, '\0'));
  EXPECT_EQ(Stores(), stores);
}

// A reset that selects nothing the built-in defaults can give touches no flash.
TEST_F(Omcfg, MacResetWithoutTheSupportFileIsRefused) {
  // The group is refused by name, by number and within a list. In the last case web is not reset
  // either, as the count of 0 after the loop shows.
  for (const char *mask : {"mac", "0x100", "web,mac"}) {
    const ToolRun r = Tool(std::string("reset ") + mask);
    EXPECT_EQ(r.status, 2) << mask;
    EXPECT_EQ(r.out,
              "omcfg: the MAC address (mac, 0x100) is reset only from the support file: add --support\n"
              "Try 'omcfg --help'.\n");
  }
  EXPECT_EQ(Stores(), 0u);
}

// What failed, why, and what to do, for the partition's usual troubles.
TEST_F(Omcfg, FlashErrorsSayWhyAndWhatToDo) {
  const std::string root = sandbox_.root();
  const struct {
    unsigned fault;
    const char *args, *message;
  } rows[] = {
      {OMHOST_FAULT_MKNOD, "get channel",
       "omcfg: loading the configuration from partition 4 failed: Operation not permitted (making the "
       "device node needs root: run omcfg as root)\n"},
      {OMHOST_FAULT_OPEN, "set channel=1",
       "omcfg: loading the configuration from partition 4 failed: Permission denied (making the device "
       "node needs root: run omcfg as root)\n"},
      {OMHOST_FAULT_ERASE, "set channel=1",
       "omcfg: storing the configuration in partition 4 failed: Input/output error\n"},
  };
  // The first two faults stop the load, even for a set; the erase fault lets the load pass and
  // stops the store, so the message names the other step.
  for (const auto &row : rows) {
    SCOPED_TRACE(row.args);
    ASSERT_EQ(OmHostMtdSetFaults(4, row.fault), 0);
    const ToolRun r = Tool(std::string("-q ") + row.args);
    // Cleared before the checks, so that the fault cannot reach the next row's run.
    ASSERT_EQ(OmHostMtdSetFaults(4, 0), 0);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, row.message);
  }
  // A read-only root: every node the tool would make is refused so.
  const std::string calls = "fail=" + std::to_string(OMHOST_CALL_MKNOD) + ":1:1000:" + std::to_string(EROFS);
  // The tool inherits this variable through the shell. It is unset right after the run, or the
  // later commands would fail in the same way.
  ASSERT_EQ(setenv("OMHOST_CALLS", calls.c_str(), 1), 0);
  ToolRun ro = Tool("-q set channel=1");
  ASSERT_EQ(unsetenv("OMHOST_CALLS"), 0);
  EXPECT_EQ(ro.status, 1);
  EXPECT_EQ(ro.out, "omcfg: loading the configuration from partition 4 failed: Read-only file system (the file "
                    "system is read-only: remount it read-write)\n");
  // With the cache file there the load needs no node, and the store says why it failed.
  ASSERT_EQ(Tool("get channel").status, 0);
  ASSERT_EQ(setenv("OMHOST_CALLS", calls.c_str(), 1), 0);
  ro = Tool("-q set channel=1");
  ASSERT_EQ(unsetenv("OMHOST_CALLS"), 0);
  EXPECT_EQ(ro.status, 1);
  EXPECT_EQ(ro.out, "omcfg: storing the configuration in partition 4 failed: Read-only file system (the file "
                    "system is read-only: remount it read-write)\n");

  ASSERT_EQ(OmHostMtdRemove(4), 0);
  ASSERT_EQ(unlink(P("/tmp/scfgdndf").c_str()), 0);  // else the load needs no partition
  // The message repeats the root given on the command line, both as the place searched and inside
  // the suggested command, so the expected text is built from the sandbox's path.
  const ToolRun r = Tool("-q get channel");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "omcfg: loading the configuration from partition 4 failed: No such device (there is no "
                   "partition 4 under " + root + ": make one with 'omflash --root " + root +
                   " sim create 4 64k 16k nand', or give the right --root)\n");
}

}  // namespace
