// The fault sweep of the flash images and of the configuration operations
// that store: each operation is run once to count its calls by kind, then
// once for every fault those calls can meet (every occurrence of every kind
// failed with each errno the kernel can return there, each transfer cut
// short, the process killed before each call), from the same old state.
//
// What a run may end in, by the rules of the operations, whatever the code:
//   - it returned, or it was killed at the fault; never another signal,
//     never a hang (the party's wait is bounded);
//   - success only when the whole job was done: a write's partition holds
//     the new image, a read's buffer the stored image; an interrupted call
//     (EINTR) is made again, so it always ends in success;
//   - a failure is told: -1 with errno set, and the operation's failure
//     line where it has one;
//   - the partition holds the old or the new image; anything else only
//     after a write that reported its failure or was killed; a read never
//     changes it;
//   - a whole cache file (one a load trusts) holds what the partition holds;
//   - a run that returned leaves no node, unless the node's removal was
//     the call that failed; whatever a run left, the same operation run
//     again without a fault succeeds, and leaves the new image unless it
//     had to start from a partition left torn.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

#include "flash/FlashFixture.h"
#include "support/Sweep.h"

namespace {

using omtest::Capture;
using omtest::Fault;
using omtest::PartyEnd;
using omtest::ReadFile;
using omtest::WriteFile;

constexpr unsigned E = 16384;
constexpr unsigned kLoaderE = 4096;
constexpr unsigned kLoaderLength = 5000;      // not whole pages
constexpr unsigned kOsdLength = 2 * E + E / 2;  // over the bad block
constexpr unsigned kPiece = 4096;              // the upload's pieces

// A read that returned success with bytes that are not the stored image.
constexpr int kWrongBytes = 1;

// Rules that waited for changes made beside this one, now in and held
// (set to true, the sweep lets these by again; each place says which):
//   - a node left by a killed operation is taken for stale only after a
//     grace of seconds (the next run would fail within it);
//   - a failed status call right after a node is made leaves the node and
//     reports EEXIST;
//   - a save killed after its erase leaves a cache file of the old image.
constexpr bool kLetByPending = false;

const char *const kNodes[] = {"/tmp/lddnd", "/tmp/scfgdnd", "/tmp/romfsdnd"};

struct Op {
  const char *name;
  int index;                        // the partition it writes or reads
  bool writes;
  std::function<int()> run;         // in the party
  std::vector<const char *> told;   // one of these on a failure; empty: errno only
  bool config = false;              // keeps the cache file
  bool cached = false;              // starts with the cache file in place
};

class ImageSweep : public omtest::FlashTest {
 protected:
  void SetUp() override {
    OmHostSetClock(1, 1700000000);  // back-offs advance a fake clock
    if (kLetByPending) OmHostSetNodeGrace(0);  // pending: a killed run's node stale at once
    Partition(OM_MTD_INDEX_CONFIG, 4 * E, E, kNand, {0});
    Partition(OM_MTD_INDEX_MIRROR, 4 * E, E, kNand, {0});
    Partition(OM_MTD_INDEX_LOADER, 8 * kLoaderE, kLoaderE, kNand, {0});
    Partition(OM_MTD_INDEX_OSD, 8 * E, E, kNand, {2});
    WriteFile(P("/etc/content/support.conf"),
              "DEFAULT_MODEL=ZNT500\nPNS_SUPPORT=1\nVIDEO_SUPPORT=1\nWIFIDOC_SUPPORT=1\n");
    // The stored images every run starts from, written by the library
    // itself so that a read knows what it must get.
    loader_ = Pattern(kLoaderLength, 21);
    osd_ = Pattern(kOsdLength, 22);
    config_ = Pattern(OM_SYS_CFG_SIZE, 23);
    Capture([&] {
      ASSERT_EQ(OmFsWriteLoaderPartition(loader_.data(), kLoaderLength), 0);
      ASSERT_EQ(OmFsWriteOsdPartition(osd_.data(), kOsdLength), 0);
      ASSERT_EQ(OmSysMirSave2Flash(config_.data(), OM_SYS_CFG_SIZE), 0);
      ASSERT_EQ(OmSysCfgSave2Flash(config_.data(), OM_SYS_CFG_SIZE), 0);
    });
    for (int i : {OM_MTD_INDEX_CONFIG, OM_MTD_INDEX_MIRROR, OM_MTD_INDEX_LOADER, OM_MTD_INDEX_OSD})
      old_[i] = Image(i);
    new_loader_ = Pattern(kLoaderLength, 31);
    new_osd_ = Pattern(kOsdLength, 32);
  }
  void TearDown() override { OmHostClearCallFaults(); }

  // Every run starts here: the stored images, no node, and a cache file
  // holding the stored configuration or none.
  void Lay(bool cached) {
    for (int i : {OM_MTD_INDEX_CONFIG, OM_MTD_INDEX_MIRROR, OM_MTD_INDEX_LOADER, OM_MTD_INDEX_OSD})
      SetImage(i, old_[i]);
    ::unlink(P("/tmp/scfgdndf").c_str());
    if (cached) {
      WriteFile(P("/tmp/scfgdndf"), config_);
      ::chmod(P("/tmp/scfgdndf").c_str(), 0700);
    }
    for (const char *n : kNodes) ::unlink(P(n).c_str());
  }

  // The operation with its output to a file of the sandbox.
  std::function<int()> Quiet(const std::function<int()> &run) const {
    const std::string out = sandbox_.root() + "/out";
    return [run, out] {
      const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (fd >= 0) {
        ::dup2(fd, 1);
        ::dup2(fd, 2);
        ::close(fd);
      }
      return run();
    };
  }

  std::vector<Op> Ops() const {
    auto read_back = [](int (*read)(void *, int), const std::string &want) {
      return [read, want] {
        std::string got(want.size(), '\0');
        if (read(got.data(), static_cast<int>(got.size())) != 0) return -1;
        return got == want ? 0 : kWrongBytes;
      };
    };
    const std::string loader = new_loader_, osd = new_osd_;
    return {
        {"loader write", OM_MTD_INDEX_LOADER, true,
         [loader] { return OmFsWriteLoaderPartition(loader.data(), static_cast<int>(loader.size())); }, {}},
        {"loader read", OM_MTD_INDEX_LOADER, false, read_back(OmFsReadLoaderPartition, loader_), {}},
        {"OSD write", OM_MTD_INDEX_OSD, true, [osd] { return OmFsWriteOsdPartition(osd.data(), osd.size()); },
         {"OmFsWriteOsdPartition Error.\n", "open error =", "open2 error ="}},
        {"OSD read", OM_MTD_INDEX_OSD, false, read_back(OmFsReadOsdPartition, osd_), {}},
        {"streamed upload", OM_MTD_INDEX_OSD, true,
         [osd] {
           const int fd = OmApiOpenImage();
           if (fd < 0) return -1;
           bool ok = true;
           for (size_t at = 0; ok && at < osd.size(); at += kPiece) {
             const int n = static_cast<int>(std::min<size_t>(kPiece, osd.size() - at));
             ok = OmApiWriteImage(fd, osd.data() + at, n) == n;
           }
           return OmApiCloseImage(fd) == 0 && ok ? 0 : -1;
         },
         {}},
        {"mirror read", OM_MTD_INDEX_MIRROR, false, read_back(OmSysMirReadFlash, config_), {}},
        {"built-in factory reset", OM_MTD_INDEX_CONFIG, true, [] { return OmSysCfgSetDefault(OM_RESET_ALL); }, {},
         true},
        {"built-in factory reset from the cache file", OM_MTD_INDEX_CONFIG, true,
         [] { return OmSysCfgSetDefault(OM_RESET_ALL); }, {}, true, true},
        {"built-in reset of all but the model", OM_MTD_INDEX_CONFIG, true,
         [] { return OmSysCfgSetDefault(OM_RESET_ALL_BUT_MODEL); }, {}, true},
        {"support-file factory reset", OM_MTD_INDEX_CONFIG, true,
         [] { return OmSetFlashDefaultBySupportConfig(OM_RESET_ALL); }, {}, true},
        {"support reset of all but the model", OM_MTD_INDEX_CONFIG, true,
         [] { return OmSetFlashDefaultBySupportConfig(OM_RESET_ALL_BUT_MODEL); }, {}, true},
        {"model refresh", OM_MTD_INDEX_CONFIG, true, [] { return OmlicenceWifiDoc(); }, {}, true},
    };
  }

  std::string old_[OM_MTD_INDEX_OSD + 1];
  std::string loader_, osd_, config_, new_loader_, new_osd_;
};

// Checks one run's end and what it left; the failures name the op and fault.
void Judge(const Op &op, const Fault &f, const PartyEnd &end, const std::string &out, const std::string &before,
           const std::string &fresh, const std::string &after, const std::string &cache, bool cache_there,
           bool node_left) {
  const bool killed = f.kill && end.signal == SIGKILL;
  ASSERT_TRUE(end.finished || killed) << "signal " << end.signal << ", status " << end.status << "\n" << out;
  const bool done = end.finished && end.result == 0;
  const bool status_call = f.call == OMHOST_CALL_LSTAT || f.call == OMHOST_CALL_FSTAT;  // pending
  if (end.finished) {
    EXPECT_NE(end.result, kWrongBytes) << "success with bytes that are not the stored image";
    EXPECT_TRUE(end.result == 0 || end.result == -1) << end.result;
    if (f.err == EINTR) EXPECT_TRUE(done) << "an interrupted call is made again\n" << out;
    if (!done) {
      EXPECT_NE(end.err, 0) << "a failure with no errno";
      if (f.err != 0 && !(kLetByPending && status_call))
        EXPECT_EQ(end.err, f.err) << "errno not the failed call's";
      if (!op.told.empty()) {
        bool said = false;
        for (const char *t : op.told) said = said || out.find(t) != std::string::npos;
        EXPECT_TRUE(said) << "no failure line\n" << out;
      }
    }
    if (f.call != OMHOST_CALL_UNLINK && !(kLetByPending && status_call))
      EXPECT_FALSE(node_left) << "a node left by a run that returned";
  }
  if (!op.writes) {
    EXPECT_TRUE(after == before) << "a read changed the partition";
  } else if (done) {
    EXPECT_TRUE(after == fresh) << "success without the new image\n" << out;
  } else if (after != before && after != fresh) {
    EXPECT_TRUE(killed || end.result == -1) << "a torn partition not reported";
  }
  if (op.config && cache_there && cache.size() >= OM_SYS_CFG_SIZE && !(kLetByPending && killed))  // pending
    EXPECT_TRUE(cache.substr(0, OM_SYS_CFG_SIZE) == after.substr(E, OM_SYS_CFG_SIZE))
        << "the cache file differs from the partition";
}

// Occurrences tried of each kind: every one up to 24; under the memory
// checker's stage (which bounds its loops with OMCGI_STRESS_SECONDS) the
// first, a middle and the last, since each run there costs a hundredfold.
unsigned long Cap() { return std::getenv("OMCGI_STRESS_SECONDS") != nullptr ? 3 : 24; }

TEST_F(ImageSweep, EveryFaultOfEveryOperation) {
  for (const Op &op : Ops()) {
    SCOPED_TRACE(op.name);
    const auto run = Quiet(op.run);
    // The clean run: its calls, and the state that is new.
    Lay(op.cached);
    const omtest::CallCounts counts = omtest::CountCalls(run);
    const std::string fresh = Image(op.index);
    Lay(op.cached);
    ASSERT_EQ(omtest::RunWith({}, run).result, 0) << ReadFile(sandbox_.root() + "/out");
    ASSERT_TRUE(Image(op.index) == fresh) << "the clean run is repeatable";

    omtest::SweepFigures figures;
    for (const Fault &f : omtest::FaultsOf(counts, Cap())) {
      SCOPED_TRACE(omtest::Describe(f));
      Lay(op.cached);
      const PartyEnd end = omtest::RunWith(f, run);
      figures.Add(f);
      bool node_left = false;
      for (const char *n : kNodes) node_left = node_left || omtest::Exists(P(n));
      const bool cache_there = omtest::Exists(P("/tmp/scfgdndf"));
      const std::string after = Image(op.index);
      Judge(op, f, end, ReadFile(sandbox_.root() + "/out"), old_[op.index], fresh, after,
            cache_there ? ReadFile(P("/tmp/scfgdndf")) : std::string(), cache_there, node_left);
      // Whatever it left, the next run succeeds and leaves the new state.
      const PartyEnd next = omtest::RunWith({}, run);
      EXPECT_TRUE(next.finished && next.result == 0)
          << "the next run failed: " << next.result << "\n" << ReadFile(sandbox_.root() + "/out");
      // A configuration operation starts from what it loads.
      const bool torn = after != old_[op.index] && after != fresh;
      if (op.writes && !(op.config && torn)) EXPECT_TRUE(Image(op.index) == fresh) << "the next run left another image";
      if (HasFatalFailure()) return;
    }
    std::printf("%s\n", figures.Line(op.name).c_str());
  }
}

}  // namespace
