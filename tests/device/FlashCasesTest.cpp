// The flash cases on the host simulator: every layout's partitions are
// made afresh for each case, as the virtual machine's fixture erases them.
#include <gtest/gtest.h>

#include "OmCgiHost.h"
#include "device/FlashCases.h"
#include "support/Sandbox.h"

namespace {

// One layout paired with one case. Both are plain pointers, so they must point into lists that
// outlive test registration, such as the static one behind Layouts().
struct Param {
  const omdev::Layout *layout;
  const omdev::Case *c;
};

class FlashCase : public omtest::SandboxTest, public ::testing::WithParamInterface<Param> {};

TEST_P(FlashCase, AgreesWithDriver) {
  const Param &p = GetParam();
  // With RAM asked for, "small" gets NAND at indexes 0 to 10 and RAM at 14, as 12 is the chip's
  // remainder; "large" has ram_kib 0 and gets none.
  omdev::Ctx ctx(*p.layout, true);
  for (const omdev::Partition &part : ctx.parts()) {
    ASSERT_EQ(OmHostMtdCreate(part.index, part.size, part.erasesize, part.type, part.bad.data(),
                              static_cast<unsigned>(part.bad.size())), 0);
    ASSERT_EQ(OmHostMtdSetWriteSize(part.index, part.writesize), 0);
  }
  // Needs the partitions created above, since it checks their geometry before erasing.
  ASSERT_EQ(omdev::PrepareDevicePartitions(ctx), "");
  p.c->run(ctx);
  if (!ctx.skipped().empty()) GTEST_SKIP() << ctx.skipped();
  EXPECT_EQ(ctx.failures(), 0) << ctx.messages();
}

std::vector<Param> AllCases() {
  std::vector<Param> all;
  for (const omdev::Layout &l : omdev::Layouts())
    for (const omdev::Case &c : omdev::Cases()) all.push_back({&l, &c});
  return all;
}

INSTANTIATE_TEST_SUITE_P(Layouts, FlashCase, ::testing::ValuesIn(AllCases()),
                         [](const ::testing::TestParamInfo<Param> &info) {
                           // gtest needs these names unique, hence layout plus case.
                           return std::string(info.param.layout->name) + "_" + info.param.c->name;
                         });

}  // namespace
