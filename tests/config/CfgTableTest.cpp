// The check that guards the item table, a stored format: each of its rules
// at and around its bound, on a small table whose last entry is replaced.
#include <gtest/gtest.h>

#include <vector>

#include "OmCgi.h"
#include "config/CfgTable.h"

namespace {

using om::config::TableIsSound;

TEST(CfgTable, TheItemTableIsSound) { EXPECT_TRUE(TableIsSound(cfg_info_table)); }

TEST(CfgTable, EachRuleRejectsTheFirstEntryPastItsBound) {
  // {offset, length, type, id}: an 8-bit number at offset 0, a 16-bit one,
  // and the entry under test.
  const std::vector<OmCfgInfo> base = {{0, 1, 0, 0}, {1, 2, 2, 1}, {3, 64, 7, 2}};
  const struct {
    OmCfgInfo last;
    bool sound;
  } cases[] = {
      {{3, 64, 7, 2}, true},
      {{3, 64, 7, 3}, false},  // id differs from its index
      {{3, 64, 7, 1}, false},
      {{-1, 1, 1, 2}, false},  // starts before the image
      {{3, 0, 6, 2}, false},   // no bytes
      {{3, 256, 6, 2}, true},
      {{3, 257, 6, 2}, false},
      {{OM_SYS_CFG_SIZE - 256, 256, 8, 2}, true},  // ends at the image's end
      {{OM_SYS_CFG_SIZE - 255, 256, 8, 2}, false},
      {{OM_SYS_CFG_SIZE - 1, 1, 1, 2}, true},
      {{OM_SYS_CFG_SIZE, 1, 1, 2}, false},
      {{3, 4, -1, 2}, false},  // unknown type codes
      {{3, 4, 9, 2}, false},
      {{3, 65, 8, 2}, true},
      {{3, 1, 1, 2}, true},  // number widths: 1, 2 and 4 bytes
      {{3, 2, 1, 2}, false},
      {{3, 2, 3, 2}, true},
      {{3, 1, 3, 2}, false},
      {{3, 4, 5, 2}, true},
      {{3, 2, 4, 2}, false},
      {{3, 65, 7, 2}, false},  // a type-7 text holds 64 bytes at most
      {{3, 65, 6, 2}, true},
  };
  for (const auto &c : cases) {
    std::vector<OmCfgInfo> table = base;
    table.back() = c.last;
    EXPECT_EQ(TableIsSound(table), c.sound) << "offset " << c.last.offset << ", length " << c.last.length
                                            << ", type " << c.last.type << ", id " << c.last.id;
  }
  // The first entry is checked like any other.
  std::vector<OmCfgInfo> table = base;
  table.front().id = 1;
  EXPECT_FALSE(TableIsSound(table));
}

}  // namespace
