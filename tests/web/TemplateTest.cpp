// Page templates: markers and segments, the two-file precedence of
// OmPrintHTML, and the failure rows.
#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

#include "OmCgi.h"
#include "support/Capture.h"
#include "support/Sandbox.h"
#include "web/KeyIndex.h"

namespace {

class Template : public omtest::SandboxTest {
 protected:
  static constexpr const char *kTable = "/etc/content/page.tbl";
  static constexpr const char *kPage = "/etc/content/page.html";

  // Writes `page` with a list read from `table`; returns stdout.
  std::string Render(const std::string &table, const std::string &page, int *rc = nullptr) {
    omtest::WriteFile(P(kTable), table);
    omtest::WriteFile(P(kPage), page);
    int r = 0;
    auto o = omtest::Capture([&] { r = OmPrintVarHTML(kTable, kPage); });
    EXPECT_EQ(o.err, "");
    if (rc != nullptr) *rc = r;
    return o.out;
  }
};

TEST_F(Template, MarkersAndSegments) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a%%K%%b", "avb"},
      {"a%%b", "ab"},
      {"x%%NOKEY%%y", "xNOKEYy"},
      {"a%%K%%b%%c", "avbc"},
      {"%%%%", ""},
      {"100%", "100%"},
      {"a%%%b", "a%b"},
      {"%%K%%%%K%%\n", "vv\n"},
      {"%% K %%", " K "},
      {"plain line\n", "plain line\n"},
      // Cut line by line: halves of a pair on two lines are no keyword.
      {"a%%K\n%%b\n", "aK\nb\n"},
      // Values are not searched again, and not escaped.
      {"%%LOOP%%|%%HTML%%", "%%K%%|<b>&</b>"},
      {"%%CR%%", "1\r"},
      {std::string("a\0b%%K%%\n", 9), std::string("a\0bv\n", 5)},
      {std::string("%%K%%\0", 6), std::string("v\0", 2)},
      {std::string("\0\n\0", 3), std::string("\0\n\0", 3)},
  };
  for (const auto &[page, want] : cases) {
    int rc = -1;
    EXPECT_EQ(Render("K=v\nLOOP=%%K%%\nHTML=<b>&</b>\nCR=1\r\n", page, &rc), want)
        << testing::PrintToString(page);
    EXPECT_EQ(rc, 0);
  }
}

TEST_F(Template, KeywordsNeverSpanPieces) {
  // The 1023-byte piece ends inside the second marker: "K" is literal,
  // and the "%%" that starts the next piece is an unpaired marker.
  const std::string x(1020, 'x');
  EXPECT_EQ(Render("K=v\n", x + "%%K%%\n"), x + "K\n");
}

TEST_F(Template, FirstEntryOfAKeyWinsWithManyKeywords) {
  // Enough keys to exercise the index; every key twice, the later line wins.
  std::string table, page, want;
  for (int i = 0; i < 3000; ++i) {
    table += "K" + std::to_string(i) + "=old\n";
  }
  for (int i = 0; i < 3000; ++i) {
    table += "K" + std::to_string(i) + "=v" + std::to_string(i) + "\n";
    page += "%%K" + std::to_string(i) + "%%,%%M" + std::to_string(i) + "%%;\n";
    want += "v" + std::to_string(i) + ",M" + std::to_string(i) + ";\n";
  }
  EXPECT_EQ(Render(table, page), want);
}

TEST_F(Template, IndexAnswersLikeTheListWalk) {
  omtest::WriteFile(P(kTable), "A=1\nB=2\nA=3\n=\nC\n");
  OmNode *list = nullptr;
  ASSERT_EQ(OmCreateNode(kTable, &list), 0);
  om::web::KeyIndex walked(list), built(list);
  ASSERT_TRUE(built.Build());
  for (std::string_view key : {"A", "B", "", "C\n", "C", "D", "A\0"}) {
    const OmNode *w = walked.Find(key), *b = built.Find(key);
    EXPECT_EQ(w, b) << testing::PrintToString(std::string(key));
  }
  EXPECT_STREQ(built.Find("A")->value, "3");
  EXPECT_EQ(built.Find(std::string_view("A\0", 2)), nullptr);
  OmDeleteNode(list);
}

TEST_F(Template, OutputFollowsWhatTheCallerWroteBefore) {
  omtest::WriteFile(P(kPage), "<p>%%K%%</p>\n");
  OmNode node{const_cast<char *>("K"), const_cast<char *>("v"), nullptr};
  auto o = omtest::Capture([&] {
    std::printf("Content-Type: text/html\n\n");
    OmLoadFileAndReplace(&node, kPage);
    std::printf("<!-- end -->\n");
  });
  EXPECT_EQ(o.out, "Content-Type: text/html\n\n<p>v</p>\n<!-- end -->\n");
}

TEST_F(Template, SecondFileHidesTheFirst) {
  omtest::WriteFile(P("/etc/content/one.tbl"), "A=1\nB=b\n");
  omtest::WriteFile(P("/etc/content/two.tbl"), "A=2\n");
  omtest::WriteFile(P(kPage), "%%A%%%%B%%");
  int rc = -1;
  auto o = omtest::Capture([&] { rc = OmPrintHTML("/etc/content/one.tbl", "/etc/content/two.tbl", kPage); });
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(o.out, "2b");
}

TEST_F(Template, FailuresWriteNothingToStdout) {
  omtest::WriteFile(P("/etc/content/one.tbl"), "A=1\n");
  omtest::WriteFile(P(kPage), "%%A%%");
  struct Case {
    std::function<int()> call;
    std::string err;
  };
  const std::vector<Case> cases = {
      {[] { return OmPrintHTML("/etc/content/no1", "/etc/content/no2", kPage); },
       "No such file or directory. (/etc/content/no1)\n"},
      {[] { return OmPrintHTML("/etc/content/one.tbl", "/etc/content/no2", kPage); },
       "No such file or directory. (/etc/content/no2)\n"},
      {[] { return OmPrintHTML("/etc/content/one.tbl", "/etc/content/one.tbl", "/etc/content/no.html"); },
       "The file doesn't exist. (/etc/content/no.html)\n"},
      {[] { return OmPrintVarHTML("/etc/content/no1", kPage); }, "No such file or directory. (/etc/content/no1)\n"},
      {[] { return OmLoadFileAndReplace(nullptr, "/etc/content/no.html"); },
       "The file doesn't exist. (/etc/content/no.html)\n"},
  };
  for (const Case &c : cases) {
    int rc = 0;
    auto o = omtest::Capture([&] { rc = c.call(); });
    EXPECT_EQ(rc, -1) << c.err;
    EXPECT_EQ(o.err, c.err);
    EXPECT_EQ(o.out, "");
  }
}

TEST_F(Template, DirectoryTemplateIsAReadError) {
  // A directory opens, but has no text: not an empty page with success.
  int rc = 0;
  auto o = omtest::Capture([&] { rc = OmLoadFileAndReplace(nullptr, "/etc/content"); });
  EXPECT_EQ(rc, -1);
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, "read /etc/content: Is a directory\n");
}

}  // namespace

// Pages longer than the output block go out in order, and whatever the
// caller's stream held before comes first.
TEST_F(Template, PagesLongerThanTheOutputBlock) {
  std::string table, page, want;
  for (int i = 0; i < 3000; ++i) table += "K" + std::to_string(i) + "=" + std::string(static_cast<std::size_t>(i % 300), 'v') + "\n";
  for (int i = 0; i < 6000; ++i) {
    const int k = (i * 7) % 3500;  // some keys are missing
    page += "<td>%%K" + std::to_string(k) + "%%</td>\n";
    want += "<td>" + (k < 3000 ? std::string(static_cast<std::size_t>(k % 300), 'v') : "K" + std::to_string(k)) + "</td>\n";
  }
  omtest::WriteFile(P(kTable), table);
  omtest::WriteFile(P(kPage), page);
  auto o = omtest::Capture([&] {
    std::fputs("head\n", stdout);
    OmPrintVarHTML(kTable, kPage);
    std::fputs("tail\n", stdout);
  });
  ASSERT_GT(want.size(), 256u * 1024u);
  EXPECT_EQ(o.out, "head\n" + want + "tail\n");
}

// The page bypasses the stream's buffer, not its error state: a write that
// fails leaves the stream in error, as writing through it would.
TEST_F(Template, AFailedWriteLeavesStdoutInError) {
  const int full = open("/dev/full", O_WRONLY);
  if (full < 0) GTEST_SKIP() << "SKIPPED: no /dev/full";
  omtest::WriteFile(P(kTable), "K=v\n");
  omtest::WriteFile(P(kPage), "a%%K%%b\n");
  std::fflush(stdout);
  const int saved = dup(1);
  dup2(full, 1);
  close(full);
  std::clearerr(stdout);
  const int rc = OmPrintVarHTML(kTable, kPage);
  const bool failed = std::fflush(stdout) == EOF && std::ferror(stdout) != 0;
  std::clearerr(stdout);
  dup2(saved, 1);
  close(saved);
  EXPECT_EQ(rc, 0);
  EXPECT_TRUE(failed);
}
