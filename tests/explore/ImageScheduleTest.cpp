// The schedule explorer of the partition images beside the configuration.
// For each ordered pair of operations that can meet (the same node path or
// the same partition): the first is held at each of its calls in turn
// (before the call, then after it), the second runs whole, and the first is
// released, or killed where it stands. Then the rules of
// flash/cache-and-node-protocol.md are checked:
//   - every party returned 0 or -1 (a load: an image, or -1), or was killed;
//   - a partition holds the image of a writer that returned 0 (the later
//     one in some order), or the old image when none did; with a writer
//     killed and none done, also what that writer leaves half way: each
//     block old, erased, or a first part of its image with the rest erased.
//     A writer that was refused changed nothing;
//   - a load returns the old image or that of a save that did not fail;
//     a cache file that a load would trust holds what the partition holds;
//   - nothing is left behind by a party that returned (nodes, private
//     names); a killed one may leave its own;
//   - the next operation of each kind works.
//
// No step waits for time to pass: a held party stays held until the test
// releases it, brief waits return at once and back-offs step a fake clock;
// every wait of the test itself has a bound that fails it.
#include <algorithm>
#include <cstdio>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "explore/CfgParties.h"

namespace {

using omcfgtest::Bytes;
using omcfgtest::PartlyWritten;
using omcfgtest::Which;
using omtest::Party;
using omtest::PartyEnd;
using omtest::StopAt;

constexpr unsigned kOsdE = 16384;
constexpr unsigned kOsdLength = kOsdE + kOsdE / 2;  // two blocks, the last one partly
constexpr unsigned kPiece = 8192;                   // the upload's pieces
constexpr unsigned kLoaderE = 4096;
constexpr unsigned kLoaderLength = 5000;  // not whole pages

enum class Kind { kOsdWrite, kUpload, kLoaderWrite, kSave, kLoad };

struct Op {
  const char *name;
  Kind kind;
  int index;                        // the partition it writes or reads
  bool writes;
  std::vector<std::string> paths;   // its node paths, under /tmp
};
const Op kOps[] = {
    {"OSD write", Kind::kOsdWrite, OM_MTD_INDEX_OSD, true, {"scfgdnd", "romfsdnd"}},
    {"streamed upload", Kind::kUpload, OM_MTD_INDEX_OSD, true, {"romfsdnd"}},
    {"loader write", Kind::kLoaderWrite, OM_MTD_INDEX_LOADER, true, {"lddnd"}},
    {"save with a cache file", Kind::kSave, OM_MTD_INDEX_CONFIG, true, {"scfgdnd"}},
    {"load that reads the flash", Kind::kLoad, OM_MTD_INDEX_CONFIG, false, {"scfgdnd"}},
};

bool Config(const Op &op) { return op.kind == Kind::kSave || op.kind == Kind::kLoad; }

// The pairs that can meet; two configuration operations are the
// configuration explorer's.
bool Meet(const Op &a, const Op &b) {
  if (Config(a) && Config(b)) return false;
  if (a.index == b.index && (a.writes || b.writes)) return true;
  for (const std::string &p : a.paths)
    if (std::find(b.paths.begin(), b.paths.end(), p) != b.paths.end()) return true;
  return false;
}

std::string Pattern(size_t n, unsigned seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + seed * 7) & 0xFF);
  return s;
}

// The image a writer stores: version 0 is the old one, 1 the first party's,
// 2 the second's, 3 the next operation's.
std::string Version(int index, int version) {
  switch (index) {
    case OM_MTD_INDEX_OSD: return Pattern(kOsdLength, 40 + version);
    case OM_MTD_INDEX_LOADER: return Pattern(kLoaderLength, 60 + version);
    default: return version == 3 ? omcfgtest::Seeded(99) : Bytes(version);  // kA, kB, kC
  }
}

unsigned Block(int index) { return index == OM_MTD_INDEX_LOADER ? kLoaderE : omcfgtest::E; }

int Upload(const std::string &image) {
  const int fd = OmApiOpenImage();
  if (fd < 0) return -1;
  int rc = 0;
  for (size_t done = 0; done < image.size() && rc == 0; done += kPiece) {
    const int n = static_cast<int>(std::min<size_t>(kPiece, image.size() - done));
    if (OmApiWriteImage(fd, image.data() + done, n) != n) rc = -1;
  }
  if (OmApiCloseImage(fd) != 0) rc = -1;
  return rc;
}

// The operation as a party runs it: a writer's result is its own, a load's
// 100 plus the number of the image it returned, or -1.
std::function<int()> Body(const Op &op, int version) {
  const std::string image = Version(op.index, version);
  const Kind kind = op.kind;
  return [kind, image] {
    omcfgtest::Quiet();
    switch (kind) {
      case Kind::kOsdWrite: return OmFsWriteOsdPartition(image.data(), static_cast<unsigned>(image.size()));
      case Kind::kUpload: return Upload(image);
      case Kind::kLoaderWrite: return OmFsWriteLoaderPartition(image.data(), static_cast<int>(image.size()));
      case Kind::kSave: return OmSysCfgSave2Flash(image.data(), static_cast<unsigned>(image.size()));
      case Kind::kLoad: {
        std::string buf(OM_SYS_CFG_SIZE, '\0');
        return OmSysCfgReadFlash(buf.data(), OM_SYS_CFG_SIZE) == 0 ? 100 + Which(buf) : -1;
      }
    }
    return -2;
  };
}

struct Role {
  const Op *op;
  int version;
  PartyEnd end;
  pid_t pid = 0;
  bool killed() const { return end.signal == SIGKILL; }
  bool done() const { return end.finished && end.result == 0; }
};

class ImageSchedule : public omtest::FlashTest {
 protected:
  void SetUp() override {
    OmHostSetClock(1, 1700000000);
    OmHostSetBriefWaits(0);
  }
  void TearDown() override {
    OmHostSetBriefWaits(1);
    OmHostClearCallFaults();
  }

  std::string Stored(int index) const { return FlashTest::Image(index).substr(0, Version(index, 0).size()); }
  std::string CachePath() const { return P("/tmp/scfgdndf"); }

  // The state before a schedule: the old images stored, the cache file in
  // place when a save is a party, no node.
  void Lay(bool cached) {
    Partition(OM_MTD_INDEX_CONFIG, 4 * omcfgtest::E, omcfgtest::E, kNand);
    Partition(OM_MTD_INDEX_MIRROR, 4 * omcfgtest::E, omcfgtest::E, kNand);
    Partition(OM_MTD_INDEX_LOADER, 8 * kLoaderE, kLoaderE, kNand);
    Partition(OM_MTD_INDEX_OSD, 4 * kOsdE, kOsdE, kNand);
    for (int i : {OM_MTD_INDEX_CONFIG, OM_MTD_INDEX_LOADER, OM_MTD_INDEX_OSD}) SetImage(i, Version(i, 0));
    ::unlink(CachePath().c_str());
    for (const std::string &n : Nodes()) ::unlink(P("/tmp/" + n).c_str());
    if (cached) {
      omtest::WriteFile(CachePath(), Version(OM_MTD_INDEX_CONFIG, 0));
      ::chmod(CachePath().c_str(), 0700);
    }
  }

  // Node paths and private names under /tmp.
  std::vector<std::string> Nodes() const {
    std::vector<std::string> found;
    DIR *d = ::opendir(P("/tmp").c_str());
    if (d == nullptr) return found;
    while (const dirent *e = ::readdir(d)) {
      const std::string n = e->d_name;
      for (const char *p : {"scfgdnd", "romfsdnd", "lddnd"})
        if (n.rfind(p, 0) == 0 && n != "scfgdndf") found.push_back(n);
    }
    ::closedir(d);
    return found;
  }

  std::vector<StopAt> Points(const Op &op, bool cached) {
    Lay(cached);
    const omtest::CallCounts counts = omtest::CountCalls(Body(op, 1));
    std::vector<StopAt> points;
    for (int k = 0; k < OMHOST_CALL_COUNT; ++k)
      for (unsigned long n = 1; n <= counts[k]; ++n)
        for (bool after : {false, true}) points.push_back({k, n, after});
    return points;
  }

  // What a killed writer may leave: each block old, erased, or a first part
  // of its image with the rest erased.
  static bool HalfWay(const std::string &got, const std::string &old, const std::string &image, unsigned block) {
    for (size_t at = 0; at < got.size(); at += block) {
      const std::string g = got.substr(at, block), o = old.substr(at, block), w = image.substr(at, block);
      if (g != o && !PartlyWritten(g, w)) return false;
    }
    return true;
  }

  std::string Judge(const std::vector<Role> &roles) {
    std::string why;
    auto broke = [&why](const std::string &s) { why += s + "; "; };
    for (const Role &r : roles) {
      if (!r.end.finished && !r.killed()) broke(std::string(r.op->name) + " neither returned nor was killed");
      if (r.end.finished && r.end.result != 0 && r.end.result != -1 && r.end.result < 100)
        broke(std::string(r.op->name) + " returned " + std::to_string(r.end.result));
      if (r.end.finished && r.end.result >= 100) {
        // A load: the old image, or one a save of the schedule stores.
        const int got = r.end.result - 100;
        bool ok = got == omcfgtest::kA;
        for (const Role &s : roles)
          ok |= s.op->kind == Kind::kSave && !(s.end.finished && s.end.result == -1) && got == s.version;
        if (!ok) broke(std::string(r.op->name) + " returned " + omcfgtest::kImgNames[got]);
      }
    }
    for (int index : {OM_MTD_INDEX_CONFIG, OM_MTD_INDEX_LOADER, OM_MTD_INDEX_OSD}) {
      const std::string got = Stored(index), old = Version(index, 0);
      std::vector<std::string> done;
      bool ok = false;
      for (const Role &r : roles)
        if (r.op->index == index && r.op->writes && r.done()) done.push_back(Version(index, r.version));
      if (!done.empty()) {
        ok = std::find(done.begin(), done.end(), got) != done.end();
      } else {
        ok = got == old;
        for (const Role &r : roles)
          if (r.op->index == index && r.op->writes && r.killed())
            ok |= HalfWay(got, old, Version(index, r.version), Block(index));
      }
      if (!ok) {
        int which = -1;
        for (int v = 0; v <= 2; ++v)
          if (got == Version(index, v)) which = v;
        broke("partition " + std::to_string(index) + " holds " +
              (which < 0 ? std::string("neither image") : "version " + std::to_string(which)));
      }
    }
    struct stat st {};
    if (::lstat(CachePath().c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= OM_SYS_CFG_SIZE &&
        omtest::ReadFile(CachePath()).substr(0, OM_SYS_CFG_SIZE) != Stored(OM_MTD_INDEX_CONFIG))
      broke("the cache file differs from the configuration partition");
    for (const std::string &n : Nodes()) {
      bool explained = false;
      for (const Role &r : roles)
        for (const std::string &p : r.op->paths)
          explained |= r.killed() && (n == p || n == p + "." + std::to_string(r.pid));
      if (!explained) broke("left behind: /tmp/" + n);
    }
    return why;
  }

  // The next operation of each kind works.
  std::string Next() {
    std::string why;
    const auto out = omtest::Capture([&] {
      const std::string osd = Version(OM_MTD_INDEX_OSD, 3), loader = Version(OM_MTD_INDEX_LOADER, 3);
      std::string buf(kOsdLength, '\0');
      if (OmFsWriteOsdPartition(osd.data(), kOsdLength) != 0 || Stored(OM_MTD_INDEX_OSD) != osd)
        why += "the next OSD write failed; ";
      if (OmFsReadOsdPartition(buf.data(), kOsdLength) != 0 || buf != osd) why += "the next OSD read failed; ";
      const std::string up = Version(OM_MTD_INDEX_OSD, 0);
      if (Upload(up) != 0 || Stored(OM_MTD_INDEX_OSD) != up) why += "the next upload failed; ";
      if (OmFsWriteLoaderPartition(loader.data(), kLoaderLength) != 0 || Stored(OM_MTD_INDEX_LOADER) != loader)
        why += "the next loader write failed; ";
      std::string cfg(OM_SYS_CFG_SIZE, '\0');
      const std::string stored = Stored(OM_MTD_INDEX_CONFIG);
      if (OmSysCfgReadFlash(cfg.data(), OM_SYS_CFG_SIZE) != 0 || cfg != stored) why += "the next load failed; ";
      if (omtest::ReadFile(CachePath()) != stored) why += "after the next load the cache file differs; ";
      const std::string z = Version(OM_MTD_INDEX_CONFIG, 3);
      if (OmSysCfgSave2Flash(z.data(), OM_SYS_CFG_SIZE) != 0 || Stored(OM_MTD_INDEX_CONFIG) != z)
        why += "the next save failed; ";
    });
    if (!why.empty()) why += "(" + out.out + out.err + ")";
    // A killed party's private name stays until a process of its id comes
    // (judged above); a node at its path is the next operations' own.
    for (const std::string &n : Nodes())
      if (n.find('.') == std::string::npos) why += "the next operations left /tmp/" + n + "; ";
    return why;
  }

  struct Figures {
    long schedules = 0, kills = 0, broken = 0;
  };

  void RunPair(const Op &first, const Op &second, bool cached, const StopAt &at, bool kill, Figures &fig) {
    Lay(cached);
    std::vector<Role> roles{{&first, 1, {}}, {&second, 2, {}}};
    Party held(Body(first, 1), at);
    if (!held.WaitStopped()) {
      ADD_FAILURE() << first.name << " never reached " << omtest::Describe(at);
      ++fig.broken;
      return;
    }
    roles[0].pid = held.pid();
    {
      Party whole(Body(second, 2));
      roles[1].end = whole.Join();
    }
    if (kill) {
      held.Kill();
      ++fig.kills;
    } else {
      held.Release();
    }
    roles[0].end = held.Join();
    ++fig.schedules;
    std::string why = Judge(roles);  // before the next operations change the state
    why += Next();
    if (!why.empty()) {
      ++fig.broken;
      ADD_FAILURE() << first.name << " " << omtest::Describe(at) << (kill ? ", killed" : ", released") << "; "
                    << second.name << " whole: " << why;
    }
  }
};

TEST_F(ImageSchedule, EveryPairAtEveryCall) {
  const auto t0 = std::chrono::steady_clock::now();
  Figures fig;
  long pairs = 0;
  for (const Op &first : kOps)
    for (const Op &second : kOps) {
      if (!Meet(first, second)) continue;
      ++pairs;
      const bool cached = first.kind == Kind::kSave || second.kind == Kind::kSave;
      const std::vector<StopAt> points = Points(first, cached);
      ASSERT_FALSE(points.empty());
      for (const StopAt &at : points)
        for (bool kill : {false, true}) {
          RunPair(first, second, cached, at, kill, fig);
          if (fig.broken > 20) FAIL() << "stopped after 20 broken schedules";
        }
    }
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::printf("explored: %ld ordered pairs, %ld schedules, %ld kills, %ld broken, %.1f s\n", pairs, fig.schedules,
              fig.kills, fig.broken, secs);
}

}  // namespace
