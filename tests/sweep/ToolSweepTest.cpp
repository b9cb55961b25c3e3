// The tools as processes under the fault sweep: omcfg and omflash run with
// one call failed, cut short or killed at a time (OMHOST_CALLS). Whatever
// happens they end with 0 and the whole job done, or with 1 and a line
// "TOOL: ..." on standard error; they never abort. What they store is the
// old state or the new one, or whatever a failed erase or write left,
// reported by the 1; a whole cache file holds what the partition holds;
// no node is left; and the next run of the tool does its job.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "flash/FlashFixture.h"
#include "support/Sweep.h"

namespace {

using omtest::Fault;
using omtest::ReadFile;
using omtest::WriteFile;

constexpr unsigned E = 16384;
constexpr int kConfig = OM_MTD_INDEX_CONFIG;
constexpr int kOsd = 10;

struct ToolEnd {
  int status = -1;  // exit status; -1 when a signal ended it
  int signal = 0;
  std::string err;
};

class ToolSweep : public omtest::FlashTest {
 protected:
  void SetUp() override {
    Partition(kConfig, 4 * E, E, kNand);
    Partition(kOsd, 4 * E, E, kNand);
    WriteFile(P("/osd.bin"), Pattern(2 * E + 100, 5));
  }

  // Runs "TOOL --root ROOT ARGS" with OMHOST_CALLS set to `calls`.
  ToolEnd Tool(const char *tool, const std::string &args, const std::string &calls = "") {
    const std::string err = P("/stderr");
    std::string cmd = "exec ";
    if (!calls.empty()) cmd = "OMHOST_CALLS='" + calls + "' exec ";
    cmd += std::string(tool) + " --root " + sandbox_.root() + " " + args + " >" + P("/stdout") + " 2>" + err;
    const int st = std::system(cmd.c_str());
    ToolEnd r;
    if (WIFEXITED(st) && WEXITSTATUS(st) < 128) {
      r.status = WEXITSTATUS(st);
    } else {
      r.signal = WIFSIGNALED(st) ? WTERMSIG(st) : WEXITSTATUS(st) - 128;
    }
    r.err = ReadFile(err);
    return r;
  }
  std::string Out() const { return ReadFile(P("/stdout")); }

  // The calls of a clean run by kind, from the tool's own count.
  omtest::CallCounts Count(const char *tool, const std::string &args) {
    const std::string path = P("/counts");
    EXPECT_EQ(Tool(tool, args, "count=" + path).status, 0) << args;
    omtest::CallCounts counts{};
    std::ifstream in(path);
    int kind;
    unsigned long n;
    while (in >> kind >> n)
      if (kind >= 0 && kind < OMHOST_CALL_COUNT) counts[static_cast<std::size_t>(kind)] = n;
    return counts;
  }

  static std::string Word(const Fault &f) {
    const std::string at = std::to_string(f.call) + ":" + std::to_string(f.nth);
    if (f.kill) return "kill=" + at;
    if (f.short_transfer) return "short=" + at + ":1:1";
    return "fail=" + at + ":1:" + std::to_string(f.err);
  }

  std::string Stored() const { return Image(kConfig).substr(0, OM_SYS_CFG_SIZE); }
  // A node whose own removal failed stays (the tool said so); the next run,
  // checked by every row, removes it as a dead process's.
  void NothingLeft(const Fault &f) const {
    if (f.call == OMHOST_CALL_UNLINK) return;
    EXPECT_FALSE(omtest::Exists(P("/tmp/scfgdnd"))) << Describe(f);
    EXPECT_FALSE(omtest::Exists(P("/tmp/romfsdnd"))) << Describe(f);
  }
  // A whole cache file is the partition's image; a short one no load trusts.
  void CacheAgrees(const Fault &f) const {
    const std::string cache = ReadFile(P("/tmp/scfgdndf"));
    if (cache.size() == OM_SYS_CFG_SIZE) EXPECT_EQ(cache, Stored()) << Describe(f);
  }
  // The tool ended as the rules allow: killed where asked, or 0, or 1 with
  // its own message; never a signal of its own (an abort).
  static void EndedWell(const Fault &f, const ToolEnd &r, const char *tool) {
    if (f.kill) {
      EXPECT_EQ(r.signal, SIGKILL) << Describe(f);
      return;
    }
    EXPECT_EQ(r.signal, 0) << Describe(f) << ": " << r.err;
    EXPECT_TRUE(r.status == 0 || r.status == 1) << Describe(f) << ": " << r.status;
    if (r.status == 1) EXPECT_NE(r.err.find(std::string(tool) + ": "), std::string::npos) << Describe(f) << ": " << r.err;
  }

  static constexpr unsigned long kCap = 12;
  omtest::SweepFigures figures_;
};

const char *const kOmcfg = OMCFG_PATH;
const char *const kOmflash = OMFLASH_PATH;

TEST_F(ToolSweep, OmcfgSetStoresTheOldImageOrTheNew) {
  ASSERT_EQ(Tool(kOmcfg, "set CFG_CHANNEL=1").status, 0);
  ::unlink(P("/tmp/scfgdndf").c_str());
  const std::string flash = Image(kConfig), old_image = Stored();
  const std::string args = "set CFG_CHANNEL=2";
  const omtest::CallCounts counts = Count(kOmcfg, args);
  const std::string new_image = Stored();
  ASSERT_NE(new_image, old_image);
  for (const Fault &f : omtest::FaultsOf(counts, kCap)) {
    SetImage(kConfig, flash);
    ::unlink(P("/tmp/scfgdndf").c_str());
    figures_.Add(f);
    const ToolEnd r = Tool(kOmcfg, args, Word(f));
    EndedWell(f, r, "omcfg");
    const std::string now = Stored();
    if (r.status == 0) EXPECT_EQ(now, new_image) << Describe(f);
    if (!f.kill && r.status != 0 && now != old_image && now != new_image)
      EXPECT_NE(r.err.find("omcfg: "), std::string::npos) << Describe(f);  // a torn store is reported
    if (!f.kill) NothingLeft(f);
    CacheAgrees(f);
    // The next set does its job, whatever this one left.
    EXPECT_EQ(Tool(kOmcfg, "set CFG_CHANNEL=3").status, 0) << Describe(f);
    EXPECT_EQ(Tool(kOmcfg, "get CFG_CHANNEL").status, 0);
    EXPECT_EQ(Out(), "3\n") << Describe(f);
  }
  std::printf("%s\n", figures_.Line("omcfg set").c_str());
}

TEST_F(ToolSweep, OmcfgGetPrintsTheStoredValueOrFails) {
  ASSERT_EQ(Tool(kOmcfg, "set CFG_CHANNEL=7").status, 0);
  const std::string flash = Image(kConfig);
  ::unlink(P("/tmp/scfgdndf").c_str());
  const omtest::CallCounts counts = Count(kOmcfg, "get CFG_CHANNEL");
  for (const Fault &f : omtest::FaultsOf(counts, kCap)) {
    ::unlink(P("/tmp/scfgdndf").c_str());
    figures_.Add(f);
    const ToolEnd r = Tool(kOmcfg, "get CFG_CHANNEL", Word(f));
    EndedWell(f, r, "omcfg");
    if (r.status == 0) EXPECT_EQ(Out(), "7\n") << Describe(f);
    EXPECT_EQ(Image(kConfig), flash) << Describe(f);  // a load never writes the flash
    if (!f.kill) NothingLeft(f);
    CacheAgrees(f);
    EXPECT_EQ(Tool(kOmcfg, "get CFG_CHANNEL").status, 0) << Describe(f);
    EXPECT_EQ(Out(), "7\n") << Describe(f);
  }
  std::printf("%s\n", figures_.Line("omcfg get").c_str());
}

TEST_F(ToolSweep, OmflashUploadLeavesTheOldImageTheNewOrReportsIt) {
  const std::string old_flash = Image(kOsd);
  const std::string args = "upload-osd " + P("/osd.bin");
  const omtest::CallCounts counts = Count(kOmflash, args);
  const std::string new_flash = Image(kOsd);
  for (const Fault &f : omtest::FaultsOf(counts, kCap)) {
    SetImage(kOsd, old_flash);
    figures_.Add(f);
    const ToolEnd r = Tool(kOmflash, args, Word(f));
    EndedWell(f, r, "omflash");
    if (r.status == 0) EXPECT_EQ(Image(kOsd), new_flash) << Describe(f);
    if (!f.kill) NothingLeft(f);
    SetImage(kOsd, old_flash);
    EXPECT_EQ(Tool(kOmflash, args).status, 0) << Describe(f);
    EXPECT_EQ(Image(kOsd), new_flash) << Describe(f);
  }
  std::printf("%s\n", figures_.Line("omflash upload-osd").c_str());
}

TEST_F(ToolSweep, OmflashReadCopiesThePartitionOrLeavesNoFile) {
  SetImage(kConfig, Pattern(4 * E, 9));
  const std::string out = P("/copy.bin");
  const std::string args = "read 4 " + out;
  const omtest::CallCounts counts = Count(kOmflash, args);
  ASSERT_EQ(ReadFile(out), Image(kConfig));
  for (const Fault &f : omtest::FaultsOf(counts, kCap)) {
    ::unlink(out.c_str());
    figures_.Add(f);
    const ToolEnd r = Tool(kOmflash, args, Word(f));
    EndedWell(f, r, "omflash");
    if (r.status == 0) EXPECT_EQ(ReadFile(out), Image(kConfig)) << Describe(f);
    if (r.status == 1) EXPECT_FALSE(omtest::Exists(out)) << Describe(f);
    if (!f.kill) NothingLeft(f);
    EXPECT_EQ(Tool(kOmflash, args).status, 0) << Describe(f);
    EXPECT_EQ(ReadFile(out), Image(kConfig)) << Describe(f);
  }
  std::printf("%s\n", figures_.Line("omflash read").c_str());
}

}  // namespace
