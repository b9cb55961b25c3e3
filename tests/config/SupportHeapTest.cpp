// The calls that read the support file free its list on every way out:
// after a first round, further rounds hold no more of the heap.
#include <malloc.h>

#include <functional>

#include "config/ResetFixture.h"

namespace {

using omtest::Capture;

class SupportHeap : public omtest::ResetTest {};

size_t HeapInUse() { return mallinfo2().uordblks; }

TEST_F(SupportHeap, RepeatedCallsHoldNoMoreHeap) {
  // Under the sanitizers and valgrind the allocator keeps no such count;
  // their own leak checks stand in there.
  if (HeapInUse() == 0) GTEST_SKIP() << "the allocator reports no heap in use";
  const struct {
    const char *name;
    const char *file;  // nullptr: no support file
    std::function<int()> call;
  } cases[] = {
      {"support reset", "DEFAULT_MODEL=ZNT500\nDEFAULT_ESSID=net\nDEFAULT_NET_MAC=00:1A:2b:03:04:05\n",
       [] { return OmSetFlashDefaultBySupportConfig(0x1C0); }},
      {"support reset, no file", nullptr, [] { return OmSetFlashDefaultBySupportConfig(0x80); }},
      {"refresh, a new model", "DEFAULT_MODEL=ZNT500\nPNS_SUPPORT=1\n", [] { return OmlicenceWifiDoc(); }},
      {"refresh, no model key", "PNS_SUPPORT=1\n", [] { return OmlicenceWifiDoc(); }},
      {"refresh, no file", nullptr, [] { return OmlicenceWifiDoc(); }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    if (c.file != nullptr) {
      Support(c.file);
    } else {
      ::unlink(P("/etc/content/support.conf").c_str());
    }
    // The first rounds may set up stdio and the simulator for good (a
    // refresh takes its second path, the stored model being current, on
    // the second round).
    int first = 0;
    Capture([&] { c.call(); });
    Capture([&] { first = c.call(); });
    const size_t before = HeapInUse();
    for (int round = 0; round < 4; ++round) {
      int rc = 0;
      Capture([&] { rc = c.call(); });
      EXPECT_EQ(rc, first);
    }
    EXPECT_EQ(HeapInUse(), before);
  }
}

}  // namespace
