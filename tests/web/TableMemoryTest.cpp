// A page whose table cannot be held in memory: the allocator's failure is
// reported as "malloc" with the system's text, the page is not written and
// the call gives -1.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "OmCgi.h"
#include "OmCgiHost.h"
#include "support/CallFaults.h"
#include "support/Capture.h"
#include "support/Sandbox.h"

namespace {

class TableMemory : public omtest::SandboxTest {
 protected:
  void TearDown() override { OmHostClearCallFaults(); }
};

TEST_F(TableMemory, FailedAllocationIsReportedAndNothingIsWritten) {
  // Many short lines: more entries than the first guess holds.
  std::string table;
  for (int i = 0; i < 2000; ++i) table += "K" + std::to_string(i) + "=v\n";
  omtest::WriteFile(P("/etc/content/page.tbl"), table);
  omtest::WriteFile(P("/etc/content/page.html"), "[%%K7%%]\n");
  const struct {
    const char *what;
    int call;
  } rows[] = {
      {"the file's text", OMHOST_CALL_MALLOC},
      {"more entries", OMHOST_CALL_REALLOC},
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(r.what);
    int rc = 0;
    omtest::Output o;
    {
      omtest::FailCall fail(r.call, 1, ENOMEM);
      o = omtest::Capture([&] { rc = OmPrintVarHTML("/etc/content/page.tbl", "/etc/content/page.html"); });
    }
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(o.err, "malloc: Cannot allocate memory\n");
    EXPECT_EQ(o.out, "");
  }
  // And without the fault, the page.
  const omtest::Output o = omtest::Capture([] { OmPrintVarHTML("/etc/content/page.tbl", "/etc/content/page.html"); });
  EXPECT_EQ(o.out, "[v]\n");
}

}  // namespace
