// Key/value files: the line rules, lookups and their failure rows, and the
// small helpers beside them (table file path, trailing spaces).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "OmCgi.h"
#include "support/Capture.h"
#include "support/Sandbox.h"
#include "web/TableValues.h"

namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

// The entries of a list in reading order (the list holds them reversed).
Entries InReadingOrder(const OmNode *list) {
  Entries e;
  for (; list != nullptr; list = list->next) e.insert(e.begin(), {list->key, list->value});
  return e;
}

class KeyValueFile : public omtest::SandboxTest {
 protected:
  static constexpr const char *kPath = "/etc/content/t.conf";
  void Write(const std::string &text) { omtest::WriteFile(P(kPath), text); }
  Entries Read(const std::string &text) {
    Write(text);
    OmNode *list = nullptr;
    EXPECT_EQ(OmCreateNode(kPath, &list), 0);
    Entries e = InReadingOrder(list);
    OmDeleteNode(list);
    return e;
  }
};

struct LineCase {
  std::string file;
  Entries entries;
};

TEST_F(KeyValueFile, LineRules) {
  const std::vector<LineCase> cases = {
      {"A=1\n", {{"A", "1"}}},
      {"#A=1\n \t#B=2\n", {}},
      {"A=1 # two\n", {{"A", "1 # two"}}},
      {"a#b=c\n", {{"a#b", "c"}}},
      {"  NAME=v\n", {{"  NAME", "v"}}},
      {"NAME = v\n", {{"NAME ", " v"}}},
      {"URL=a=b\n", {{"URL", "a=b"}}},
      {"EMPTY=\n", {{"EMPTY", ""}}},
      {"FLAG\n", {{"FLAG\n", ""}}},
      {"=x\n", {{"x\n", ""}}},
      {"==A=1\n", {{"A", "1"}}},
      {" =x\n", {{" ", "x"}}},
      {"\n", {{"\n", ""}}},
      {" \t\n", {{" \t\n", ""}}},
      {"=", {{"", ""}}},
      {"A=1\r\nB=2\r\n", {{"A", "1\r"}, {"B", "2\r"}}},
      {"A=1\nB=2", {{"A", "1"}, {"B", "2"}}},
      {"B=x\xff\x01y\n", {{"B", "x\xff\x01y"}}},
      // A zero byte ends the text of its line; the next line is unharmed.
      {std::string("A\0B=1\nC=2\n", 10), {{"A", ""}, {"C", "2"}}},
      {std::string("\0\nA=1\n", 6), {{"", ""}, {"A", "1"}}},
      {std::string("A=1\nX=2\0", 8), {{"A", "1"}, {"X", "2"}}},
  };
  for (const LineCase &c : cases) EXPECT_EQ(Read(c.file), c.entries) << testing::PrintToString(c.file);
}

TEST_F(KeyValueFile, LongLinesAreReadIn1023BytePieces) {
  // 2000 characters before the newline: the first piece ends with the
  // 1023rd, the rest is an entry of its own (all key, no "=" in it).
  std::string line = "K=" + std::string(1021, 'a') + std::string(977, 'b');
  auto e = Read(line + "\n");
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(e[0], (std::pair<std::string, std::string>{"K", std::string(1021, 'a')}));
  EXPECT_EQ(e[1], (std::pair<std::string, std::string>{std::string(977, 'b') + "\n", ""}));

  // Only the first piece of a long comment is a comment.
  e = Read("#" + std::string(1022, 'c') + "X=1\nY=2\n");
  EXPECT_EQ(e, (Entries{{"X", "1"}, {"Y", "2"}}));

  // Exactly 1023 bytes and then the newline: the newline alone is a line.
  e = Read("K=" + std::string(1021, 'a') + "\n");
  EXPECT_EQ(e, (Entries{{"K", std::string(1021, 'a')}, {"\n", ""}}));
}

TEST_F(KeyValueFile, LaterLinesAndLaterFilesWin) {
  Write("A=1\nB=x\nA=2\n");
  omtest::WriteFile(P("/etc/content/second.conf"), "B=y\n");
  OmNode *list = nullptr;
  ASSERT_EQ(OmCreateNode(kPath, &list), 0);
  ASSERT_EQ(OmCreateNode("/etc/content/second.conf", &list), 0);
  char out[16];
  EXPECT_EQ(OmGetConfigValue("A", list, out, sizeof out), 0);
  EXPECT_STREQ(out, "2");
  EXPECT_EQ(OmGetConfigValue("B", list, out, sizeof out), 0);
  EXPECT_STREQ(out, "y");
  EXPECT_STREQ(OmSearchKeyword(list, "B")->value, "y");
  EXPECT_EQ(OmSearchKeyword(list, "b"), nullptr);
  OmDeleteNode(list);
  OmDeleteNode(nullptr);
  EXPECT_EQ(OmSearchKeyword(nullptr, "A"), nullptr);
}

TEST_F(KeyValueFile, MissingFileLeavesTheListAlone) {
  Write("A=1\n");
  OmNode *list = nullptr;
  ASSERT_EQ(OmCreateNode(kPath, &list), 0);
  OmNode *const before = list;
  int rc = 0;
  auto o = omtest::Capture([&] { rc = OmCreateNode("/etc/content/none.conf", &list); });
  EXPECT_EQ(rc, -1);
  EXPECT_EQ(list, before);
  EXPECT_EQ(o.err, "No such file or directory. (/etc/content/none.conf)\n");
  EXPECT_EQ(o.out, "");
  OmDeleteNode(list);
}

TEST_F(KeyValueFile, ValueSizesAgainstTheBuffer) {
  Write("V511=" + std::string(511, 'v') + "\nV512=" + std::string(512, 'w') + "\nEMPTY=\n");
  OmNode *list = nullptr;
  ASSERT_EQ(OmCreateNode(kPath, &list), 0);
  char out[513];

  std::fill(std::begin(out), std::end(out), 'x');
  EXPECT_EQ(OmGetConfigValue("V511", list, out, 512), 0);
  EXPECT_EQ(std::string(out), std::string(511, 'v'));
  EXPECT_EQ(out[512], 'x');  // nothing beyond the size

  std::fill(std::begin(out), std::end(out), 'x');
  EXPECT_EQ(OmGetConfigValue("V512", list, out, 512), 0);
  EXPECT_EQ(std::string(out, 512), std::string(512, '\0'));
  EXPECT_EQ(out[512], 'x');

  std::fill(std::begin(out), std::end(out), 'x');
  EXPECT_EQ(OmGetConfigValue("V511", list, out, 0), 0);
  EXPECT_EQ(out[0], 'x');

  std::fill(std::begin(out), std::end(out), 'x');
  EXPECT_EQ(OmGetConfigValue("EMPTY", list, out, 8), 0);
  EXPECT_EQ(std::string(out, 8), std::string(8, '\0'));
  OmDeleteNode(list);
}

TEST_F(KeyValueFile, LookupFailures) {
  Write("A=1\n");
  char out[8];
  int rc = 0;

  std::fill(std::begin(out), std::end(out), 'x');
  auto o = omtest::Capture([&] { rc = OmGetTableValue("B", kPath, out, sizeof out); });
  EXPECT_EQ(rc, -1);
  EXPECT_EQ(o.err, "GetConfigValue (B) Search Error\n");
  EXPECT_EQ(std::string(out, sizeof out), std::string(sizeof out, '\0'));

  std::fill(std::begin(out), std::end(out), 'x');
  o = omtest::Capture([&] { rc = OmGetTableValue("A", "/etc/content/none.conf", out, sizeof out); });
  EXPECT_EQ(rc, -1);
  EXPECT_EQ(o.err, "No such file or directory. (/etc/content/none.conf)\n");
  EXPECT_EQ(std::string(out, sizeof out), std::string(sizeof out, '\0'));

  o = omtest::Capture([&] { rc = OmGetConfigValue("A", nullptr, out, sizeof out); });
  EXPECT_EQ(rc, -1);
  EXPECT_EQ(o.err, "GetConfigValue (A) Search Error\n");
  EXPECT_EQ(o.out, "");

  o = omtest::Capture([&] { rc = OmGetTableValue("A", kPath, out, sizeof out); });
  EXPECT_EQ(rc, 0);
  EXPECT_STREQ(out, "1");
  EXPECT_EQ(o.err, "");
}

TEST_F(KeyValueFile, DelTableFileRemovesTheRecordedPath) {
  char path[] = "/tmp/page.tbl";
  omtest::WriteFile(P(path), "K=v\n");
  EXPECT_EQ(GetVarPath(path), path);
  EXPECT_EQ(DelTableFile(), 0);
  EXPECT_FALSE(omtest::Exists(P(path)));
  EXPECT_EQ(DelTableFile(), -1);  // the slot stays, the file is gone
  EXPECT_EQ(GetVarPath(nullptr), nullptr);
  EXPECT_EQ(DelTableFile(), -1);
}

TEST(RemoveSpace, OnlyTrailingBlanksGo) {
  const std::pair<std::string, std::string> cases[] = {
      {"ab  ", "ab"}, {"a\t ", "a\t"}, {"a\n ", "a\n"}, {"   ", ""}, {"", ""}, {" a", " a"}, {"a b", "a b"},
  };
  for (const auto &[in, want] : cases) {
    std::string s = in;
    removespace(s.data());
    EXPECT_EQ(std::string(s.c_str()), want) << '"' << in << '"';
  }
}

}  // namespace

// OmGetTableValue as the list reader defines it: the file read into a new
// list, searched, the list freed.
int ListLookup(const char *key, const char *path, char *out, unsigned size) {
  if (size > 0) std::memset(out, 0, size);
  OmNode *list = nullptr;
  const int rc = OmCreateNode(path, &list) == 0 ? OmGetConfigValue(key, list, out, size) : -1;
  OmDeleteNode(list);
  return rc;
}

// The settings of one call are read once (TableValues), and a single
// lookup reads without building a list: each must answer and report as the
// list would.
TEST_F(KeyValueFile, LookupsAnswerAsTheList) {
  Write("# s\nA=1\nB=\nA=2\n  C=3\nLONG=" + std::string(600, 'x') + "\nZ=a" + std::string(1, '\0') + "b\nNOEQ\n=x\n");
  const std::vector<std::string> keys = {"A", "B", "C", "  C", "LONG", "Z", "NOEQ", "NOEQ\n", "x\n", "#", "", "MISSING"};
  for (const char *path : {kPath, "/etc/content/none.conf"}) {
    om::web::TableValues once(path);
    for (const std::string &key : keys) {
      for (unsigned size : {0u, 1u, 2u, 512u}) {
        SCOPED_TRACE(std::string(path) + " [" + key + "] " + std::to_string(size));
        char want[512], a[512], b[512];
        std::fill(std::begin(want), std::end(want), 'x');
        std::fill(std::begin(a), std::end(a), 'x');
        std::fill(std::begin(b), std::end(b), 'x');
        int rw = 0, ra = 0, rb = 0;
        const auto ow = omtest::Capture([&] { rw = ListLookup(key.c_str(), path, want, size); });
        const auto oa = omtest::Capture([&] { ra = OmGetTableValue(key.c_str(), path, a, size); });
        const auto ob = omtest::Capture([&] { rb = once.Get(key.c_str(), b, size); });
        EXPECT_EQ(ra, rw);
        EXPECT_EQ(rb, rw);
        EXPECT_EQ(oa.err, ow.err);
        EXPECT_EQ(ob.err, ow.err);
        EXPECT_EQ(std::string(a, sizeof a), std::string(want, sizeof want));
        EXPECT_EQ(std::string(b, sizeof b), std::string(want, sizeof want));
      }
    }
  }
}

// A file that fstat() gives as empty but that reads on (as those of /proc
// do) is still read to its end.
TEST_F(KeyValueFile, FilesLongerThanTheirStatAreReadWhole) {
  std::FILE *f = std::fopen("/proc/version", "r");
  if (f == nullptr) GTEST_SKIP() << "SKIPPED: no /proc/version";
  char line[1024] = "";
  const bool got = std::fgets(line, sizeof line, f) != nullptr;
  std::fclose(f);
  if (!got) GTEST_SKIP() << "SKIPPED: /proc/version reads empty";
  const std::string link = P("/etc/content/version.conf");
  ASSERT_EQ(symlink("/proc/version", link.c_str()), 0);
  OmNode *list = nullptr;
  ASSERT_EQ(OmCreateNode("/etc/content/version.conf", &list), 0);
  // The line holds no "=": its key is the whole line with its newline.
  EXPECT_EQ(InReadingOrder(list), (Entries{{line, ""}}));
  OmDeleteNode(list);
  auto o = omtest::Capture([&] { OmLoadFileAndReplace(nullptr, "/etc/content/version.conf"); });
  EXPECT_EQ(o.out, line);
}
