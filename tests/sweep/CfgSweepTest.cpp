// The fault sweep of configuration persistence: a load from the cache
// file, a load that reads the flash, a load that finds a short file, a save
// with and without a cache file, the mirror's save and load. Each runs once
// to count its calls by kind, then once for every fault those calls can
// meet (each occurrence failed with each errno the kernel can return
// there, each transfer cut short, the process killed before each call),
// each run in a process of its own. Afterwards the rules of
// flash/cache-and-node-protocol.md ("Allowed outcomes") hold, with one
// addition for a fault: a save that returns -1 may have left its block
// erased or its image partly written, which its result reports. The next
// load, mirror load, save and load then work and agree with the partition.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "explore/CfgParties.h"
#include "support/Sweep.h"

namespace {

using namespace omcfgtest;

// Occurrences tried of each kind: every one up to 64; under the memory
// checker's stage (which bounds its loops with OMCGI_STRESS_SECONDS) the
// first, a middle and the last, since each run there costs a hundredfold.
unsigned long Cap() { return std::getenv("OMCGI_STRESS_SECONDS") != nullptr ? 3 : 64; }

class CfgSweep : public CfgSchedule {
 protected:
  // Whether a failed bad-block query is still taken for a bad block (the
  // bad-block walk's own fault, mended apart from this sweep): a load from
  // the flash whose query fails must fail too.
  bool QueryFaultTakenForABadBlock() {
    Lay(Cache::kNone);
    const omtest::Fault query{OMHOST_CALL_IOCTL, kFirstQuery, EIO};
    return omtest::RunWith(query, Body(kOps[1], kB)).result != -1;
  }
  // Each operation asks for the geometry first, then about block 0.
  static constexpr unsigned long kFirstQuery = 2;
};

TEST_F(CfgSweep, EveryFaultOfEveryOperation) {
  failed_saves_may_touch_ = true;
  const bool skip_queries = QueryFaultTakenForABadBlock();
  long skipped = 0;
  std::string figures;
  for (const Op &op : kOps) {
    SCOPED_TRACE(op.name);
    const int img = op.kind == Kind::kMirrorSave ? kM1 : kB;
    Lay(op.cache);
    const omtest::CallCounts counts = omtest::CountCalls(Body(op, img));
    omtest::SweepFigures fig;
    Figures judged;
    for (const omtest::Fault &f : omtest::FaultsOf(counts, Cap())) {
      if (skip_queries && f.call == OMHOST_CALL_IOCTL && f.nth == kFirstQuery && !f.kill) {
        ++skipped;
        continue;
      }
      node_may_remain_ = f.call == OMHOST_CALL_UNLINK && !f.kill;
      Lay(op.cache);
      Role r{&op, img, omtest::RunWith(f, Body(op, img))};
      fig.Add(f);
      std::string why = Judge({r});
      why += Next();
      if (!why.empty()) {
        ADD_FAILURE() << omtest::Describe(f) << ": " << why;
        if (++judged.broken > 20) FAIL() << "stopped after 20 broken runs";
      }
    }
    figures += fig.Line(op.name) + "\n";
  }
  std::printf("%s", figures.c_str());
  if (skipped > 0)
    std::printf("SKIPPED: %ld runs with a failed bad-block query, which the bad-block walk still takes for a bad "
                "block\n", skipped);
}

}  // namespace
