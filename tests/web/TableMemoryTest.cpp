// A page whose table cannot be held in memory: the allocator's failure is
// reported as "malloc" with the system's text, the page is not written and
// the call gives -1.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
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

// A template that cannot be read whole is written piece by piece: the same
// page and result, values longer than the output buffer included.
TEST_F(TableMemory, TemplateWithoutMemoryForItsWholeTextIsWrittenInPieces) {
  const std::string big(5000, 'v');
  // A line of a file holds at most 1023 bytes: the long value is set here.
  omtest::WriteFile(P("/etc/content/page.tbl"), "S=s\n");
  omtest::WriteFile(P("/etc/content/page.html"), "<%%S%%>[%%K%%]" + std::string(3000, 't') + "\n");
  const std::string want = "<s>[" + big + "]" + std::string(3000, 't') + "\n";
  OmNode *list = nullptr;
  ASSERT_EQ(OmCreateNode("/etc/content/page.tbl", &list), 0);
  OmNode *k = AddNode();
  ASSERT_NE(k, nullptr);
  k->key = strdup("K");
  k->value = strdup(big.c_str());
  k->next = list;
  list = k;
  for (const bool whole : {true, false}) {
    SCOPED_TRACE(whole ? "read whole" : "read in pieces");
    int rc = -2;
    omtest::Output o;
    {
      omtest::FailCall fail(OMHOST_CALL_MALLOC, whole ? 0 : 1, ENOMEM);
      o = omtest::Capture([&] { rc = OmLoadFileAndReplace(list, "/etc/content/page.html"); });
    }
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(o.out == want) << o.out.size() << " bytes";
    EXPECT_EQ(o.err, "");
  }
  OmDeleteNode(list);
}

}  // namespace
