// A save cut at every one of its flash steps, then (a) as after a reboot
// (/tmp emptied: no cache file, no node) and (b) without one, with /tmp as
// the killed process left it. Each outcome is pinned: what the partition
// holds, what a later load returns and what the next save does.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <unistd.h>

#include "flash/FlashFixture.h"

namespace {

using omtest::Exists;
using omtest::ReadFile;
using omtest::RunInChild;

constexpr unsigned E = 16384;
constexpr int kSize = OM_SYS_CFG_SIZE;
constexpr int kKilled = 137;

// What a cut leaves in the partition.
enum class Stored { kOld, kErased, kNew };

struct Saver {
  const char *name;
  int index;  // partition written
  std::function<int(const std::string &)> save;
};

const Saver kSavers[] = {
    {"OmSysCfgSave2Flash", OM_MTD_INDEX_CONFIG,
     [](const std::string &d) { return OmSysCfgSave2Flash(d.data(), kSize); }},
    {"OmFsWrite2FlashPart", OM_MTD_INDEX_CONFIG,
     [](const std::string &d) { return OmFsWrite2FlashPart(d.data(), kSize); }},
    {"OmSysCfgStore", OM_MTD_INDEX_CONFIG,
     [](const std::string &d) {
       std::memcpy(gOmSysCfg, d.data(), kSize);
       return OmSysCfgStore();
     }},
    {"OmSysMirSave2Flash", OM_MTD_INDEX_MIRROR,
     [](const std::string &d) { return OmSysMirSave2Flash(d.data(), kSize); }},
};

struct Layout {
  const char *name;
  int type;
  std::vector<unsigned> bad;
  unsigned first;  // offset of the first usable block
};

const Layout kLayouts[] = {
    {"NOR", 3, {}, 0},
    {"NAND, block 0 bad", 4, {0}, E},
};

class PowerCut : public omtest::FlashTest {
 protected:
  void Use(const Layout &l) {
    layout_ = &l;
    for (int index : {OM_MTD_INDEX_CONFIG, OM_MTD_INDEX_MIRROR}) Partition(index, 4 * E, E, l.type, l.bad);
    ::unlink(P("/tmp/scfgdndf").c_str());
    ::unlink(P("/tmp/scfgdnd").c_str());
    OmHostSetClock(1, 1700000000);
  }
  std::string StoredIn(int index) const { return Image(index).substr(layout_->first, kSize); }
  void Reboot() const {
    ::unlink(P("/tmp/scfgdndf").c_str());
    ::unlink(P("/tmp/scfgdnd").c_str());
  }
  // A load in a new process: its result, and the image it returned.
  std::pair<int, std::string> LoadElsewhere(int index = OM_MTD_INDEX_CONFIG) const {
    auto r = RunInChild([index] {
      std::string buf(kSize, '\x55');
      const int rc = index == OM_MTD_INDEX_CONFIG ? OmSysCfgReadFlash(buf.data(), kSize)
                                                  : OmSysMirReadFlash(buf.data(), kSize);
      std::fwrite(buf.data(), 1, buf.size(), stdout);
      return rc + 10;
    });
    return {r.status - 10, r.out};
  }
  std::string Expected(Stored s) const { return s == Stored::kOld ? old_ : s == Stored::kNew ? new_ : erased_; }

  const Layout *layout_ = nullptr;
  const std::string old_ = Pattern(kSize, 11), new_ = Pattern(kSize, 12), third_ = Pattern(kSize, 13);
  const std::string erased_ = std::string(kSize, '\xFF');
};

// Every save does one erase, then one write: a cut before step 1 keeps the
// old image, a cut before step 2 leaves the partition erased, and a save
// that gets past both has stored the new one.
TEST_F(PowerCut, EveryStepOfEverySaveAfterAReboot) {
  int tried = 0;
  for (const Layout &l : kLayouts) {
    for (const Saver &s : kSavers) {
      for (unsigned cut : {1u, 2u, 0u}) {
        SCOPED_TRACE(std::string(l.name) + ", " + s.name + ", cut before step " + std::to_string(cut));
        Use(l);
        ASSERT_EQ(s.save(old_), 0);
        OmHostMtdCrashAt(s.index, cut);
        const auto r = RunInChild([&] { return s.save(new_) + 10; });
        OmHostMtdCrashAt(s.index, 0);
        ++tried;
        const Stored want = cut == 1 ? Stored::kOld : cut == 2 ? Stored::kErased : Stored::kNew;
        EXPECT_EQ(r.status, cut == 0 ? 10 : kKilled);
        EXPECT_TRUE(StoredIn(s.index) == Expected(want));
        // The node outlives the killed process until /tmp is emptied.
        EXPECT_EQ(Exists(P("/tmp/scfgdnd")), cut != 0);

        Reboot();
        const auto [rc, image] = LoadElsewhere(s.index);
        EXPECT_EQ(rc, 0) << "the load takes whatever the partition holds";
        EXPECT_TRUE(image == Expected(want));
        // After the reboot the device saves normally again.
        EXPECT_EQ(s.save(third_), 0);
        EXPECT_TRUE(StoredIn(s.index) == third_);
      }
    }
  }
  EXPECT_EQ(tried, 24);
}

// Without a reboot the killed save leaves its node behind and the cache
// file empty: it was emptied before the partition was touched, so no load
// answers from it with an image the partition no longer holds. The node
// carries no mark once its process is dead, so the next operation removes
// it at once and reads what the partition holds; the next save stores.
TEST_F(PowerCut, WithoutARebootTheNextOperationReadsThePartition) {
  for (const Layout &l : kLayouts) {
    for (const Saver &s : kSavers) {
      if (s.index != OM_MTD_INDEX_CONFIG) continue;
      for (unsigned cut : {1u, 2u}) {
        SCOPED_TRACE(std::string(l.name) + ", " + s.name + ", cut before step " + std::to_string(cut));
        Use(l);
        ASSERT_EQ(s.save(old_), 0);
        OmHostMtdCrashAt(s.index, cut);
        ASSERT_EQ(RunInChild([&] { return s.save(new_); }).status, kKilled);
        EXPECT_EQ(ReadFile(P("/tmp/scfgdndf")), "") << "emptied before the flash was touched";
        const std::string left = StoredIn(s.index);
        EXPECT_TRUE(left == (cut == 1 ? old_ : erased_));

        auto [rc, image] = LoadElsewhere();
        EXPECT_EQ(rc, 0);
        EXPECT_TRUE(image == left) << "what the partition holds";
        EXPECT_EQ(ReadFile(P("/tmp/scfgdndf")), left);
        EXPECT_FALSE(Exists(P("/tmp/scfgdnd")));

        auto next = RunInChild([&] { return OmSysCfgSave2Flash(third_.data(), kSize) + 10; });
        EXPECT_EQ(next.status, 10) << next.err;
        EXPECT_TRUE(StoredIn(s.index) == third_);
        EXPECT_EQ(ReadFile(P("/tmp/scfgdndf")), third_);
        std::tie(rc, image) = LoadElsewhere();
        EXPECT_EQ(rc, 0);
        EXPECT_TRUE(image == third_);
        EXPECT_EQ(OmSysMirSave2Flash(third_.data(), kSize), 0);
      }
    }
  }
}

// The first save after a boot creates the cache file before it locks it:
// killed, it leaves an empty cache file and its node. The next load
// removes the dead node (once) and returns what the partition holds, and
// rewrites the empty file with it in place.
TEST_F(PowerCut, FirstSaveAfterBootKilled) {
  Use(kLayouts[0]);
  ASSERT_EQ(OmSysCfgSave2Flash(old_.data(), kSize), 0);
  Reboot();
  OmHostMtdCrashAt(OM_MTD_INDEX_CONFIG, 2);
  ASSERT_EQ(RunInChild([&] { return OmSysCfgSave2Flash(new_.data(), kSize); }).status, kKilled);
  EXPECT_EQ(ReadFile(P("/tmp/scfgdndf")), "");

  const auto page = RunInChild([&] {
    std::memset(gOmSysCfg, 0, kSize);
    OmSysCfgInit();
    const bool untouched = std::string(reinterpret_cast<const char *>(gOmSysCfg), kSize) == std::string(kSize, '\0');
    return (untouched ? 20 : 30) + OmSysCfgStore();
  });
  EXPECT_EQ(page.status, 30) << page.err;
  EXPECT_NE(page.err.find("remove stale node /tmp/scfgdnd\n"), std::string::npos) << page.err;
  EXPECT_EQ(page.err.find("remove stale node", page.err.find("remove stale node") + 1), std::string::npos)
      << "one dead node, removed once";
  EXPECT_TRUE(StoredIn(OM_MTD_INDEX_CONFIG) == erased_) << "what the load found, stored back";
  EXPECT_EQ(ReadFile(P("/tmp/scfgdndf")), erased_);
  EXPECT_FALSE(Exists(P("/tmp/scfgdnd")));
}

// Saves that fail on their own, without a cut: the cache file is removed,
// so the next load reads the partition and returns whatever it holds,
// even a half-written image, as a good one (the image has no checksum).
TEST_F(PowerCut, FailedSavesAndWhatTheNextLoadReturns) {
  struct Case {
    const char *name;
    unsigned fault;
    std::function<std::string(const std::string &, const std::string &)> stored;
  };
  const Case cases[] = {
      {"erase fails", OMHOST_FAULT_ERASE, [](const std::string &o, const std::string &) { return o; }},
      {"write fails", OMHOST_FAULT_WRITE, [](const std::string &, const std::string &) { return std::string(kSize, '\xFF'); }},
      {"write stores half", OMHOST_FAULT_SHORT_WRITE,
       [](const std::string &, const std::string &n) { return n.substr(0, kSize / 2) + std::string(kSize / 2, '\xFF'); }},
  };
  for (const Layout &l : kLayouts) {
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(l.name) + ", " + c.name);
      Use(l);
      ASSERT_EQ(OmSysCfgSave2Flash(old_.data(), kSize), 0);
      OmHostMtdSetFaults(OM_MTD_INDEX_CONFIG, c.fault);
      EXPECT_EQ(RunInChild([&] { return OmSysCfgSave2Flash(new_.data(), kSize) + 10; }).status, 9);
      OmHostMtdSetFaults(OM_MTD_INDEX_CONFIG, 0);
      EXPECT_FALSE(Exists(P("/tmp/scfgdndf")));
      EXPECT_FALSE(Exists(P("/tmp/scfgdnd")));
      const auto [rc, image] = LoadElsewhere();
      EXPECT_EQ(rc, 0);
      EXPECT_TRUE(image == c.stored(old_, new_));
      EXPECT_EQ(ReadFile(P("/tmp/scfgdndf")), image) << "the load caches what it read";
    }
  }
}

}  // namespace
