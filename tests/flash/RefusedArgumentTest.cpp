// Whole-partition calls given no buffer or a negative length: refused with
// EINVAL before any node is made, and nothing on any partition touched.
#include <cerrno>
#include <functional>
#include <string>

#include "flash/FlashFixture.h"

namespace {

// Makes nine flash calls with a null buffer or a length of -1 and checks that each is turned away
// without side effects. Four partitions are first filled with known bytes. Then, for each call in
// a table, the counters are reset, the call is made, and its result, the counters, the contents
// and the node paths are checked.
constexpr unsigned E = 16384;
constexpr int kSize = OM_SYS_CFG_SIZE;

class RefusedArgument : public omtest::FlashTest {};

TEST_F(RefusedArgument, NothingIsMadeOrTouched) {
  const int kIndexes[] = {OM_MTD_INDEX_CONFIG, OM_MTD_INDEX_MIRROR, OM_MTD_INDEX_LOADER, OM_MTD_INDEX_OSD};
  for (int index : kIndexes) {
    Partition(index, 4 * E, E, kNand);
    // The index seeds the pattern, so the check after each call compares a partition with bytes
    // made for that index.
    SetImage(index, Pattern(4 * E, static_cast<unsigned>(index)));
  }
  std::string buf(kSize, '\0');
  const struct {
    const char *call;
    std::function<int()> op;
  } rows[] = {
      {"OmSysCfgSave2Flash(NULL)", [] { return OmSysCfgSave2Flash(nullptr, kSize); }},
      {"OmFsWrite2FlashPart(NULL)", [] { return OmFsWrite2FlashPart(nullptr, kSize); }},
      {"OmSysMirSave2Flash(NULL)", [] { return OmSysMirSave2Flash(nullptr, kSize); }},
      {"OmSysCfgReadFlash(NULL)", [] { return OmSysCfgReadFlash(nullptr, kSize); }},
      {"OmSysCfgReadFlash(-1)", [&] { return OmSysCfgReadFlash(buf.data(), -1); }},
      {"OmSysMirReadFlash(NULL)", [] { return OmSysMirReadFlash(nullptr, kSize); }},
      {"OmSysMirReadFlash(-1)", [&] { return OmSysMirReadFlash(buf.data(), -1); }},
      {"OmFsReadLoaderPartition(-1)", [&] { return OmFsReadLoaderPartition(buf.data(), -1); }},
      {"OmFsReadOsdPartition(-1)", [&] { return OmFsReadOsdPartition(buf.data(), -1); }},
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(r.call);
    for (int index : kIndexes) OmHostMtdResetStats(index);
    // Cleared for each row, or the EINVAL left by the row before could pass for this call's own.
    errno = 0;
    EXPECT_EQ(r.op(), -1);
    EXPECT_EQ(errno, EINVAL);
    for (int index : kIndexes) {
      const OmHostMtdStats s = Stats(index);
      // The counters are unsigned, so one non-zero count is enough to make the sum differ from 0.
      EXPECT_EQ(s.getinfo + s.erases + s.writes + s.reads, 0u) << "partition " << index;
      EXPECT_TRUE(Image(index) == Pattern(4 * E, static_cast<unsigned>(index))) << "partition " << index;
    }
    for (const char *node : {"/tmp/scfgdnd", "/tmp/lddnd"}) EXPECT_FALSE(omtest::Exists(P(node))) << node;
  }
}

}  // namespace
