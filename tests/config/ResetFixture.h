// Resets on a simulated device: a NOR configuration partition seeded with
// a known image, the support file in the sandbox, stores counted through
// the simulator's erase counter.
#pragma once

#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "OmCgi.h"
#include "OmCgiHost.h"
#include "flash/FlashFixture.h"

namespace omtest {

class ResetTest : public FlashTest {
 protected:
  static constexpr unsigned kBlock = 16384;
  static constexpr char kSeed = 0x5A;  // no default of any item is all 0x5A

  void SetUp() override {
    Partition(OM_MTD_INDEX_CONFIG, 4 * kBlock, kBlock, kNor);
    OmHostSetClock(1, 1700000000);  // back-offs advance a fake clock
    Seed(std::string(OM_SYS_CFG_SIZE, kSeed));
  }

  // Puts `image` in flash as the stored configuration, with no cache file
  // and a process image that differs from it, so a reset must load.
  void Seed(const std::string &image) {
    SetImage(OM_MTD_INDEX_CONFIG, image);
    ::unlink(P("/tmp/scfgdndf").c_str());
    std::memset(gOmSysCfg, 0, sizeof gOmSysCfg);
    seed_ = image;
    OmHostMtdResetStats(OM_MTD_INDEX_CONFIG);
  }

  void Support(const std::string &text) const { WriteFile(P("/etc/content/support.conf"), text); }

  std::string Stored() const { return Image(OM_MTD_INDEX_CONFIG).substr(0, OM_SYS_CFG_SIZE); }
  unsigned Stores() const { return Stats(OM_MTD_INDEX_CONFIG).erases; }

  static std::string Item(const std::string &image, int id) {
    return image.substr(static_cast<size_t>(cfg_info_table[id].offset), static_cast<size_t>(cfg_info_table[id].length));
  }
  // The item's text or bytes, zero-filled to its length.
  static std::string Filled(int id, const std::string &bytes) {
    std::string s = bytes;
    s.resize(static_cast<size_t>(cfg_info_table[id].length), '\0');
    return s;
  }

  // Items whose bytes differ from the seed.
  std::set<int> Changed(const std::string &image) const {
    std::set<int> ids;
    for (int id = 0; id < OM_CFG_ITEM_COUNT; ++id)
      if (Item(image, id) != Item(seed_, id)) ids.insert(id);
    return ids;
  }
  // Offsets outside the given items that differ from the seed.
  std::vector<int> ChangedOutside(const std::string &image, const std::set<int> &ids) const {
    std::vector<bool> covered(OM_SYS_CFG_SIZE, false);
    for (int id : ids)
      for (int i = 0; i < cfg_info_table[id].length; ++i) covered[cfg_info_table[id].offset + i] = true;
    std::vector<int> offsets;
    for (int i = 0; i < OM_SYS_CFG_SIZE; ++i)
      if (!covered[i] && image[i] != seed_[i]) offsets.push_back(i);
    return offsets;
  }

  std::string seed_;
};

// The item ids of inclusive ranges.
inline std::set<int> Ids(std::initializer_list<std::pair<int, int>> ranges) {
  std::set<int> ids;
  for (auto [first, last] : ranges)
    for (int id = first; id <= last; ++id) ids.insert(id);
  return ids;
}

inline std::string Hex(const std::string &bytes) {
  std::string s;
  char b[4];
  for (unsigned char c : bytes) {
    snprintf(b, sizeof b, "%02X ", c);
    s += b;
  }
  return s;
}

}  // namespace omtest
