// The first segment of a fresh IPC namespace has id 0, as after a boot:
// every call that finds the block itself takes 0 for a block, not for a
// failure.
#include <gtest/gtest.h>

#include <sched.h>

#include <cstring>
#include <functional>

#include "OmCgi.h"
#include "support/Capture.h"

namespace {

constexpr int kNoNamespace = 77, kOtherId = 78;

TEST(FirstSegment, IdZeroIsABlock) {
  const struct {
    const char *call;
    std::function<bool()> works;
  } rows[] = {
      {"omset_player_status", [] { return omset_player_status(3) == 1; }},
      {"omset_wms_uipstatus", [] { return omset_wms_uipstatus(5) == 1; }},
      {"omget_wms_uipstatus", [] {
         char c = 0;
         return omget_wms_uipstatus(&c) == 1;
       }},
      {"omset_wms_logincode", [] { return omset_wms_logincode("1234") == 1; }},
      {"omget_wms_logincode", [] {
         char code[4] = {};
         return omget_wms_logincode(code) == 1;
       }},
      // The setter answers from the process copy; the getter reads the block.
      {"omset_wms_supervisor, omget_wms_supervisor", [] {
         omset_wms_supervisor(9);
         return omget_wms_supervisor() == 9;
       }},
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(r.call);
    const omtest::Output o = omtest::RunInChild([&] {
      if (unshare(CLONE_NEWIPC) != 0) return kNoNamespace;
      if (wms_Init() != 0) return kOtherId;
      return r.works() ? 0 : 1;
    });
    if (o.status == kNoNamespace) GTEST_SKIP() << "SKIPPED: no new IPC namespace for a child here";
    if (o.status == kOtherId) GTEST_SKIP() << "SKIPPED: the kernel's first segment id is not 0";
    EXPECT_EQ(o.status, 0) << o.err;
  }
}

}  // namespace
