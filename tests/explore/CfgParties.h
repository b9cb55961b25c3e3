// The configuration's operations as parties of a schedule or a fault
// sweep, the state laid before each run, and the rules checked after it
// (flash/cache-and-node-protocol.md, "Allowed outcomes"): shared by the
// schedule explorer and the fault sweep.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <algorithm>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "flash/FlashFixture.h"
#include "support/Parties.h"

namespace omcfgtest {

using omtest::Exists;
using omtest::Party;
using omtest::PartyEnd;
using omtest::ReadFile;
using omtest::StopAt;

constexpr unsigned E = 16384;
constexpr int kSize = OM_SYS_CFG_SIZE;

// The images of a schedule, by number: what a load's result names.
enum Img : int { kA, kB, kC, kM0, kM1, kM2, kErased, kOtherImg, kImgs };
const char *const kImgNames[kImgs] = {"A", "B", "C", "M0", "M1", "M2", "erased", "another"};

std::string Seeded(unsigned seed) {
  std::string s(kSize, '\0');
  for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char>((i * 131 + seed * 7) & 0xFF);
  return s;
}

const std::string &Bytes(int img) {
  static const std::vector<std::string> all = [] {
    std::vector<std::string> v;
    for (unsigned seed : {1u, 2u, 3u, 10u, 11u, 12u}) v.push_back(Seeded(seed));
    v.push_back(std::string(kSize, '\xFF'));
    return v;
  }();
  return all[static_cast<size_t>(img)];
}

int Which(const std::string &bytes) {
  for (int i = 0; i < kOtherImg; ++i)
    if (bytes == Bytes(i)) return i;
  return kOtherImg;
}

// Whether `bytes` is a first part of `image` with the rest erased.
bool PartlyWritten(const std::string &bytes, const std::string &image) {
  size_t k = 0;
  while (k < bytes.size() && bytes[k] == image[k]) ++k;
  return bytes.find_first_not_of('\xFF', k) == std::string::npos;
}

// What stands at the cache path when an operation starts.
enum class Cache { kWhole, kNone, kShort };

enum class Kind { kLoad, kSave, kMirrorSave, kMirrorLoad };

struct Op {
  const char *name;
  Kind kind;
  Cache cache;
};
const Op kOps[] = {
    {"load from the cache file", Kind::kLoad, Cache::kWhole},
    {"load that reads the flash", Kind::kLoad, Cache::kNone},
    {"load that finds a short file", Kind::kLoad, Cache::kShort},
    {"save with a cache file", Kind::kSave, Cache::kWhole},
    {"save without a cache file", Kind::kSave, Cache::kNone},
    {"mirror save", Kind::kMirrorSave, Cache::kWhole},
    {"mirror load", Kind::kMirrorLoad, Cache::kWhole},
};

void Quiet() {
  const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  ::dup2(null, 1);
  ::dup2(null, 2);
}

// The operation as a party runs it. A load's result is 100 plus the number
// of the image it returned, or -1; a save's is its own. `img`: the image a
// save stores.
std::function<int()> Body(const Op &op, int img) {
  return [&op, img] {
    Quiet();
    std::string buf(kSize, '\0');
    switch (op.kind) {
      case Kind::kLoad: return OmSysCfgReadFlash(buf.data(), kSize) == 0 ? 100 + Which(buf) : -1;
      case Kind::kMirrorLoad: return OmSysMirReadFlash(buf.data(), kSize) == 0 ? 100 + Which(buf) : -1;
      case Kind::kSave: return OmSysCfgSave2Flash(Bytes(img).data(), kSize);
      case Kind::kMirrorSave: return OmSysMirSave2Flash(Bytes(img).data(), kSize);
    }
    return -2;
  };
}

// One party of a schedule: its operation, the image it stores, how it ended.
struct Role {
  const Op *op;
  int img;
  PartyEnd end;
  pid_t pid = 0;
  bool killed() const { return end.signal == SIGKILL; }
  bool saved() const { return end.finished && end.result == 0; }
};

class CfgSchedule : public omtest::FlashTest {
 protected:
  void SetUp() override {
    Partition(OM_MTD_INDEX_CONFIG, 4 * E, E, kNand);
    Partition(OM_MTD_INDEX_MIRROR, 4 * E, E, kNand);
    OmHostSetClock(1, 1700000000);
    OmHostSetBriefWaits(0);
  }
  void TearDown() override {
    OmHostSetBriefWaits(1);
    OmHostClearCallFaults();
  }

  std::string Cfg() const { return Image(OM_MTD_INDEX_CONFIG).substr(0, kSize); }
  std::string Mirror() const { return Image(OM_MTD_INDEX_MIRROR).substr(0, kSize); }
  std::string CachePath() const { return P("/tmp/scfgdndf"); }

  // The state before a schedule: A stored, M0 mirrored, the cache file as
  // the first party needs it, no node.
  void Lay(Cache cache) {
    // Whole partitions anew where a fault may have sent a write past the
    // first block.
    if (failed_saves_may_touch_) {
      Partition(OM_MTD_INDEX_CONFIG, 4 * E, E, kNand);
      Partition(OM_MTD_INDEX_MIRROR, 4 * E, E, kNand);
    }
    SetImage(OM_MTD_INDEX_CONFIG, Bytes(kA));
    SetImage(OM_MTD_INDEX_MIRROR, Bytes(kM0));
    ::unlink(CachePath().c_str());
    for (const std::string &n : Nodes()) ::unlink(P("/tmp/" + n).c_str());
    if (cache == Cache::kWhole) omtest::WriteFile(CachePath(), Bytes(kA));
    if (cache == Cache::kShort) omtest::WriteFile(CachePath(), std::string(100, 'x'));
    if (cache != Cache::kNone) ::chmod(CachePath().c_str(), 0700);
  }

  // The node path and any private node names under /tmp.
  std::vector<std::string> Nodes() const {
    std::vector<std::string> found;
    DIR *d = ::opendir(P("/tmp").c_str());
    if (d == nullptr) return found;
    while (const dirent *e = ::readdir(d)) {
      const std::string n = e->d_name;
      if (n.rfind("scfgdnd", 0) == 0 && n != "scfgdndf") found.push_back(n);
    }
    ::closedir(d);
    return found;
  }

  // Every stop point of `op` run alone from its own state.
  std::vector<StopAt> Points(const Op &op, int img) {
    Lay(op.cache);
    const omtest::CallCounts counts = omtest::CountCalls(Body(op, img));
    std::vector<StopAt> points;
    for (int k = 0; k < OMHOST_CALL_COUNT; ++k)
      for (unsigned long n = 1; n <= counts[k]; ++n)
        for (bool after : {false, true}) points.push_back({k, n, after});
    return points;
  }

  // The rules, after every party has ended. Returns what broke, "" if none.
  std::string Judge(const std::vector<Role> &roles) {
    std::string why;
    auto broke = [&why](const std::string &s) { why += s + "; "; };
    std::vector<int> cfg_ok{}, mir_ok{};
    bool cfg_killed = false, mir_killed = false;
    std::vector<int> cfg_saved, mir_saved, cfg_tried, mir_tried;
    for (const Role &r : roles) {
      if (r.end.finished && r.end.result != 0 && r.end.result != -1 && r.end.result < 100)
        broke(std::string(r.op->name) + " returned " + std::to_string(r.end.result));
      if (!r.end.finished && !r.killed()) broke(std::string(r.op->name) + " neither returned nor was killed");
      if (r.op->kind == Kind::kSave) {
        cfg_tried.push_back(r.img);
        if (r.saved()) cfg_saved.push_back(r.img);
        cfg_killed |= r.killed();
      }
      if (r.op->kind == Kind::kMirrorSave) {
        mir_tried.push_back(r.img);
        if (r.saved()) mir_saved.push_back(r.img);
        mir_killed |= r.killed();
      }
    }
    // What a partition may hold: the image of a save that returned 0 (the
    // later one, in some order), else the old one; with a save killed, also
    // its own image or the erased block.
    auto allowed = [](int old, const std::vector<int> &saved, const std::vector<int> &tried, bool killed) {
      std::vector<int> ok = saved.empty() ? std::vector<int>{old} : saved;
      if (killed) {
        ok.push_back(old);
        ok.insert(ok.end(), tried.begin(), tried.end());
        ok.push_back(kErased);
      }
      return ok;
    };
    cfg_ok = allowed(kA, cfg_saved, cfg_tried, cfg_killed);
    mir_ok = allowed(kM0, mir_saved, mir_tried, mir_killed);
    // A save that failed at its erase or write (a fault of the sweep) may
    // leave the block erased or its image partly written, and says so.
    bool cfg_partial_ok = false, mir_partial_ok = false;
    for (const Role &r : roles) {
      if (!failed_saves_may_touch_ || !r.end.finished || r.end.result != -1) continue;
      if (r.op->kind == Kind::kSave) {
        cfg_ok.push_back(kErased);
        cfg_partial_ok |= PartlyWritten(Cfg(), Bytes(r.img));
      }
      if (r.op->kind == Kind::kMirrorSave) {
        mir_ok.push_back(kErased);
        mir_partial_ok |= PartlyWritten(Mirror(), Bytes(r.img));
      }
    }
    auto in = [](int x, const std::vector<int> &v) { return std::find(v.begin(), v.end(), x) != v.end(); };
    const int cfg = Which(Cfg()), mir = Which(Mirror());
    if (!in(cfg, cfg_ok) && !cfg_partial_ok) broke(std::string("the configuration partition holds ") + kImgNames[cfg]);
    if (!in(mir, mir_ok) && !mir_partial_ok) broke(std::string("the mirror holds ") + kImgNames[mir]);
    // A load returns an image that the partition held or was about to
    // hold: the old one or one a save in the schedule stores, never one of
    // the other partition's, never one of a save that failed.
    for (const Role &r : roles) {
      if (!r.end.finished || r.end.result < 100) continue;
      const int got = r.end.result - 100;
      const bool mirror = r.op->kind == Kind::kMirrorLoad;
      std::vector<int> ok{mirror ? kM0 : kA};
      for (const Role &s : roles)
        if (s.op->kind == (mirror ? Kind::kMirrorSave : Kind::kSave) && !(s.end.finished && s.end.result == -1))
          ok.push_back(s.img);
      if (!in(got, ok)) broke(std::string(r.op->name) + " returned " + kImgNames[got]);
    }
    // A cache file that a load would trust holds what the partition holds.
    struct stat st {};
    if (::lstat(CachePath().c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= kSize &&
        ReadFile(CachePath()).substr(0, kSize) != Cfg())
      broke(std::string("the cache file holds ") + kImgNames[Which(ReadFile(CachePath()).substr(0, kSize))] +
            " while the partition holds " + kImgNames[cfg]);
    // Nothing left behind by a party that returned; a killed one may leave
    // its node (dead, removed by the next operation) or its private name.
    bool any_killed = false;
    for (const Role &r : roles) any_killed |= r.killed();
    for (const std::string &n : Nodes()) {
      // A node whose removal failed stays, reported; the next operation
      // removes it (checked by Next).
      bool explained = (any_killed || node_may_remain_) && n == "scfgdnd";
      for (const Role &r : roles)
        explained |= r.killed() && (r.pid == 0 ? n.rfind("scfgdnd.", 0) == 0 : n == "scfgdnd." + std::to_string(r.pid));
      if (!explained) broke("left behind: /tmp/" + n);
    }
    return why;
  }

  // The next operations work and find file and partition agreeing.
  std::string Next() {
    std::string why;
    std::string buf(kSize, '\0');
    const std::string cfg = Cfg(), mir = Mirror();
    const auto out = omtest::Capture([&] {
      if (OmSysCfgReadFlash(buf.data(), kSize) != 0 || buf != cfg) why += "the next load failed or differs; ";
      if (ReadFile(CachePath()) != cfg) why += "after the next load the cache file differs; ";
      if (OmSysMirReadFlash(buf.data(), kSize) != 0 || buf != mir) why += "the next mirror load failed; ";
      const std::string z = Seeded(99);
      if (OmSysCfgSave2Flash(z.data(), kSize) != 0 || Cfg() != z || ReadFile(CachePath()) != z)
        why += "the next save failed; ";
      if (OmSysCfgReadFlash(buf.data(), kSize) != 0 || buf != z) why += "the load after it failed; ";
    });
    if (!why.empty()) why += "(" + out.err + ")";
    for (const std::string &n : Nodes())
      if (n == "scfgdnd") why += "the next operations left the node; ";
    return why;
  }

  // Set by the fault sweep: see Judge.
  bool failed_saves_may_touch_ = false;
  // Set by the fault sweep for a failed removal.
  bool node_may_remain_ = false;

  struct Figures {
    long schedules = 0, kills = 0, broken = 0;
  };

  void Report(const std::vector<Role> &roles, const std::string &how, Figures &fig) {
    ++fig.schedules;
    std::string why = Judge(roles);
    why += Next();
    if (!why.empty()) {
      ++fig.broken;
      ADD_FAILURE() << how << ": " << why;
    }
  }

  // The first held at `at` (from its own state), the second run whole, the
  // first released or killed; then the rules.
  void RunPair(const Op &first, const Op &second, const StopAt &at, bool kill, Figures &fig) {
    Lay(first.cache);
    std::vector<Role> roles{{&first, first.kind == Kind::kMirrorSave ? kM1 : kB, {}},
                            {&second, second.kind == Kind::kMirrorSave ? kM2 : kC, {}}};
    Party held(Body(first, roles[0].img), at);
    if (!held.WaitStopped()) {
      ADD_FAILURE() << first.name << " never reached " << omtest::Describe(at);
      return;
    }
    roles[0].pid = held.pid();
    {
      Party whole(Body(second, roles[1].img));
      roles[1].end = whole.Join();
    }
    if (kill) {
      held.Kill();
      ++fig.kills;
    } else {
      held.Release();
    }
    roles[0].end = held.Join();
    Report(roles,
           std::string(first.name) + " " + omtest::Describe(at) + (kill ? ", killed" : ", released") + "; " +
               second.name + " whole",
           fig);
  }

  // Both held: the first at `at`, the second once it has opened its node
  // (or where it ends, when it cannot); the first released, then the
  // second.
  void RunBothHeld(const Op &first, const Op &second, const StopAt &at, Figures &fig) {
    Lay(first.cache);
    std::vector<Role> roles{{&first, first.kind == Kind::kMirrorSave ? kM1 : kB, {}},
                            {&second, second.kind == Kind::kMirrorSave ? kM2 : kC, {}}};
    Party one(Body(first, roles[0].img), at);
    if (!one.WaitStopped()) {
      ADD_FAILURE() << first.name << " never reached " << omtest::Describe(at);
      return;
    }
    Party two(Body(second, roles[1].img), {OMHOST_CALL_OPEN_NODE, 1, true});
    two.WaitStopped();
    one.Release();
    roles[0].end = one.Join();
    two.Release();
    roles[1].end = two.Join();
    Report(roles,
           std::string(first.name) + " " + omtest::Describe(at) + "; " + second.name + " held with its node", fig);
  }

  // Two loads that find a short file and a save: the first load held at
  // `at`, the second run whole, the save held at `save_at`; the first load
  // released or killed, then the save released.
  void RunTwoLoadsAndASave(const StopAt &at, const StopAt &save_at, bool kill, Figures &fig) {
    const Op &load = kOps[2], &save = kOps[3];
    Lay(load.cache);
    std::vector<Role> roles{{&load, kB, {}}, {&load, kB, {}}, {&save, kC, {}}};
    Party l1(Body(load, kB), at);
    if (!l1.WaitStopped()) {
      ADD_FAILURE() << "the first load never reached " << omtest::Describe(at);
      return;
    }
    roles[0].pid = l1.pid();
    {
      Party l2(Body(load, kB));
      roles[1].end = l2.Join();
    }
    Party s(Body(save, kC), save_at);
    s.WaitStopped();
    if (kill) {
      l1.Kill();
      ++fig.kills;
    } else {
      l1.Release();
    }
    roles[0].end = l1.Join();
    s.Release();
    roles[2].end = s.Join();
    Report(roles,
           std::string("first load ") + omtest::Describe(at) + (kill ? ", killed" : ", released") +
               "; second load whole; save " + omtest::Describe(save_at),
           fig);
  }
};

}  // namespace omcfgtest
