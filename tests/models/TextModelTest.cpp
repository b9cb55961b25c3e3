// Key/value files, templates and the page language: for each case what
// the rules give, the model's answer and the library's answer, messages
// on standard error included.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "OmCgi.h"
#include "model/Models.h"
#include "support/Capture.h"
#include "support/Sandbox.h"

namespace {

using ommodel::Text;

class TextModel : public omtest::SandboxTest {
 protected:
  // Puts a file in the sandbox, or makes sure there is none when bytes is empty of a value. The
  // old file is removed first, so a case that needs a missing file doesn't read the one left by
  // the case before.
  Text Place(const std::string &abs, const Text &bytes) {
    std::remove(P(abs).c_str());
    if (bytes) omtest::WriteFile(P(abs), *bytes);
    return bytes;
  }
};

// The brackets and the bar make empty values, repeated keys and stray blanks or line feeds visible
// in one comparison.
std::string Joined(const std::vector<ommodel::Entry> &entries) {
  std::string s;
  for (const auto &e : entries) s += "[" + e.key + "|" + e.value + "]";
  return s;
}

// A key starts after any leading "=" and ends at the next one; the rest is the value, so "==k==v"
// gives k and "=v". The line feed is dropped from a value, but a line without a value keeps it in
// the key, as "FLAG" shows. Blanks and carriage returns stay, and what follows a zero byte in a
// line is lost.
TEST_F(TextModel, LinesGiveTheirEntries) {
  // 2000 characters before the "=" are cut into a first piece of 1023 and a second of 977, and the
  // second carries the value.
  const std::string long_line = std::string(2000, 'k') + "=v\n";
  const std::pair<std::string, std::string> cases[] = {
      {"A=1\nA=2\n", "[A|1][A|2]"},
      {"  #A=1\n\t#x\nA=1 # two\n", "[A|1 # two]"},
      {"  NAME=v\nNAME = v\n", "[  NAME|v][NAME | v]"},
      {"URL=a=b\nEMPTY=\n", "[URL|a=b][EMPTY|]"},
      {"FLAG\n=x\n\n", "[FLAG\n|][x\n|][\n|]"},
      {"==k==v\n  =x\n", "[k|=v][  |x]"},
      {"A=1\r\nB=2", "[A|1\r][B|2]"},
      {std::string("K=a\0b\nL=c\n", 10), "[K|a][L|c]"},
      // A piece holds at most 1023 bytes: the rest of the line is an entry
      // of its own.
      {long_line, "[" + std::string(1023, 'k') + "|][" + std::string(977, 'k') + "|v]"},
  };
  for (const auto &[file, want] : cases) {
    EXPECT_EQ(Joined(ommodel::Entries(file)), want) << file;
    Place("/etc/content/t.conf", file);
    OmNode *list = nullptr;
    ASSERT_EQ(OmCreateNode("/etc/content/t.conf", &list), 0);
    std::vector<ommodel::Entry> got;
    // The list runs from the last line of the file to the first, so each entry is put in front to
    // get the file's order back. That fits the lookups below, where A=2 wins over an earlier A=1.
    for (const OmNode *n = list; n != nullptr; n = n->next) got.insert(got.begin(), {n->key, n->value});
    EXPECT_EQ(Joined(got), Joined(ommodel::Entries(file))) << file;
    // The keys and values were copied into strings above, so the list can go.
    OmDeleteNode(list);
  }
}

TEST_F(TextModel, LookupsAndTheirMessages) {
  const std::string file = "A=1\nA=2\nEMPTY=\nV=" + std::string(511, 'x') + "\nW=" + std::string(512, 'y') + "\n";
  // V's 511 characters and a zero byte fill the 512 exactly; W is one longer and gives an empty
  // text, yet still 0. A size of 0 also succeeds, with nothing to write into. A key that isn't
  // found and a missing file both give -1, and the message tells them apart.
  struct Case {
    Text file;
    const char *key;
    unsigned size;
    int rc;
    std::string value;
    std::string err;
  } cases[] = {
      {file, "A", 16, 0, "2", ""},
      {file, "EMPTY", 16, 0, "", ""},
      {file, "V", 512, 0, std::string(511, 'x'), ""},
      {file, "W", 512, 0, "", ""},
      {file, "A", 0, 0, "", ""},
      {file, "a", 16, -1, "", "GetConfigValue (a) Search Error\n"},
      {std::nullopt, "A", 16, -1, "", "No such file or directory. (/etc/content/t.conf)\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.key) + " " + std::to_string(c.size));
    Place("/etc/content/t.conf", c.file);
    const ommodel::Lookup m = ommodel::TableValue(c.file, "/etc/content/t.conf", c.key, c.size);
    EXPECT_EQ(m.rc, c.rc);
    EXPECT_EQ(std::string(m.out.c_str()), c.value);
    EXPECT_EQ(m.err, c.err);
    // The filler makes a byte that the library doesn't write show up, because the whole buffer is
    // compared with the model's and not just the text up to the zero byte.
    std::string out(c.size, '\x5a');
    int rc = 0;
    auto o = omtest::Capture([&] { rc = OmGetTableValue(c.key, "/etc/content/t.conf", out.data(), c.size); });
    EXPECT_EQ(rc, m.rc);
    EXPECT_EQ(out, m.out);
    EXPECT_EQ(o.err, m.err);
    EXPECT_EQ(o.out, "");
  }
}

TEST_F(TextModel, TemplatesAndTheTwoTables) {
  // A name between two "%%" on one line is replaced by its value, or printed bare when no table
  // has it: "x%%NOKEY%%y" gives "xNOKEYy". A marker without a partner disappears, and a name isn't
  // carried over a line end. A value is not searched again, so K=%%K%% prints as it stands. The
  // second table wins over the first, and a later line over an earlier one.
  struct Case {
    Text first, second, tmpl;
    std::string out;
    int rc;
    std::string err;
  } cases[] = {
      {"K=v\n", "", "a%%K%%b\na%%b\nx%%NOKEY%%y\na%%K%%b%%c\n%%%%\n100%\na%%%b\n",
       "avb\nab\nxNOKEYy\navbc\n\n100%\na%b\n", 0, ""},
      {"A=1\n", "A=2\n", "[%%A%%]", "[2]", 0, ""},
      {"A=1\nA=3\n", "B=2\n", "[%%A%%%%B%%]", "[32]", 0, ""},
      {"K=v\n", "", "a%%K\n%%b", "aK\nb", 0, ""},
      {"K=%%K%%\n", "", "%%K%%", "%%K%%", 0, ""},
      {"K=v\n", "", "% %K %%K%% %%", "% %K v ", 0, ""},
      {"K=v\n", "", std::nullopt, "", -1, "The file doesn't exist. (/etc/content/p.html)\n"},
      {std::nullopt, "K=v\n", "x", "", -1, "No such file or directory. (/etc/content/1.tbl)\n"},
      {"K=v\n", std::nullopt, "x", "", -1, "No such file or directory. (/etc/content/2.tbl)\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.tmpl.value_or("(none)"));
    Place("/etc/content/1.tbl", c.first);
    Place("/etc/content/2.tbl", c.second);
    Place("/etc/content/p.html", c.tmpl);
    // The model gets the contents themselves; the paths are there for its messages.
    const ommodel::Page m = ommodel::PrintHTML(c.first, "/etc/content/1.tbl", c.second, "/etc/content/2.tbl",
                                               c.tmpl, "/etc/content/p.html");
    EXPECT_EQ(m.out, c.out);
    EXPECT_EQ(m.rc, c.rc);
    EXPECT_EQ(m.err, c.err);
    int rc = 0;
    auto o = omtest::Capture([&] { rc = OmPrintHTML("/etc/content/1.tbl", "/etc/content/2.tbl", "/etc/content/p.html"); });
    EXPECT_EQ(rc, m.rc);
    EXPECT_EQ(o.out, m.out);
    EXPECT_EQ(o.err, m.err);
  }
}

// A table or template that a page keeps in /tmp or /var/tmp: a planted
// link, FIFO or folder there is a file that cannot be opened; a regular
// file is read.
TEST_F(TextModel, FilesInSharedFoldersAreReadOnlyAsRegularFiles) {
  // A followed link would bring this text into the output, where the test expects nothing.
  omtest::WriteFile(P("/etc/content/secret"), "K=root-only\n");
  // The folder may be there already, which is as good as making it.
  ASSERT_TRUE(::mkdir(P("/var/tmp").c_str(), 01777) == 0 || errno == EEXIST);
  for (const std::string folder : {"/tmp/", "/var/tmp/"}) {
    const std::string table = folder + "page.tbl", page = folder + "page.html";
    for (const char *what : {"file", "link", "fifo", "folder"}) {
      SCOPED_TRACE(folder + " " + what);
      for (const std::string &abs : {table, page}) {
        const std::string path = P(abs.c_str());
        // Clears what the previous kind left behind, since making a link, FIFO or folder fails
        // when the name is taken.
        std::remove(path.c_str());
        ::rmdir(path.c_str());
        if (std::string(what) == "file") omtest::WriteFile(path, abs == table ? "K=v\n" : "[%%K%%]");
        if (std::string(what) == "link") ASSERT_EQ(::symlink(P("/etc/content/secret").c_str(), path.c_str()), 0);
        // Nobody writes to this FIFO, so a plain blocking open for reading would hang the test
        // instead of failing it.
        if (std::string(what) == "fifo") ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        if (std::string(what) == "folder") ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
      }
      const bool file = std::string(what) == "file";
      // The model knows nothing of links or FIFOs. The rule is applied here: whatever is not a
      // regular file is passed as a missing one.
      const ommodel::Page m = ommodel::PrintVarHTML(file ? Text("K=v\n") : std::nullopt, table,
                                                    file ? Text("[%%K%%]") : std::nullopt, page);
      EXPECT_EQ(m.out, file ? "[v]" : "");
      int rc = 0;
      auto o = omtest::Capture([&] { rc = OmPrintVarHTML(table.c_str(), page.c_str()); });
      EXPECT_EQ(rc, m.rc);
      EXPECT_EQ(o.out, m.out);
      EXPECT_EQ(o.err, m.err);
      // In the call above table and page are bad together, so a refused table could hide how the
      // page is treated. This call opens the page alone.
      o = omtest::Capture([&] { rc = OmLoadFileAndReplace(nullptr, page.c_str()); });
      EXPECT_EQ(rc, file ? 0 : -1);
      EXPECT_EQ(o.err, file ? "" : "The file doesn't exist. (" + page + ")\n");
    }
  }
}

// Only /tmp and /var/tmp themselves are shared: a folder whose name merely
// begins the same is an ordinary one, where a link is followed.
TEST_F(TextModel, FoldersNamedLikeTheSharedOnesAreOrdinary) {
  omtest::WriteFile(P("/etc/content/real.tbl"), "K=v\n");
  omtest::WriteFile(P("/etc/content/page.html"), "[%%K%%]");
  ASSERT_TRUE(::mkdir(P("/var/tmp").c_str(), 01777) == 0 || errno == EEXIST);
  // "/tmpl/" and "/var/tmpl/" begin with the letters of the shared folders, so a comparison that
  // left out the closing slash would take them for shared and refuse the link.
  for (const std::string folder : {"/tmpl/", "/var/tmpl/", "/tmp/", "/var/tmp/"}) {
    SCOPED_TRACE(folder);
    const bool shared = folder == "/tmp/" || folder == "/var/tmp/";
    ASSERT_TRUE(::mkdir(P(folder.c_str()).c_str(), 0755) == 0 || errno == EEXIST);
    const std::string table = folder + "link.tbl";
    std::remove(P(table.c_str()).c_str());
    ASSERT_EQ(::symlink(P("/etc/content/real.tbl").c_str(), P(table.c_str()).c_str()), 0);
    // The template is an ordinary file outside these folders, so the table's link alone decides
    // the outcome.
    const ommodel::Page m = ommodel::PrintVarHTML(shared ? std::nullopt : Text("K=v\n"), table,
                                                  Text("[%%K%%]"), "/etc/content/page.html");
    int rc = 0;
    auto o = omtest::Capture([&] { rc = OmPrintVarHTML(table.c_str(), "/etc/content/page.html"); });
    // For an ordinary folder the output is pinned to "[v]" directly, so library and model can't
    // agree on a wrong refusal.
    EXPECT_EQ(o.out, shared ? m.out : "[v]");
    EXPECT_EQ(o.out, m.out);
    EXPECT_EQ(rc, m.rc);
    EXPECT_EQ(o.err, m.err);
  }
}

TEST_F(TextModel, BrowserLanguage) {
  // Three of the 21 languages have a row here. A lookup of a missing row leaves a message, so the
  // number of messages tells how far the search went.
  const std::string enabled = "English=1\nFrench=1\nTraditional Chinese=1\n";
  std::string all;  // every row present, so no search messages
  for (const char *name : {"English", "Traditional Chinese", "Simplified Chinese", "Japanese", "Korean", "German",
                           "French", "Italian", "Spanish", "Polish", "Swedish", "Dutch", "Portugese", "Russian",
                           "Arabic", "Greek", "Hungarian", "Finnish", "Norsk", "Turkish", "Danish"})
    all += std::string(name) + (std::string(name) == "French" ? "=10\n" : "=0\n");
  // With lang=fr the search passes four languages without a row, from Simplified Chinese to
  // German, and stops at French: 4 messages. An unknown code such as FR goes through all 21 and
  // misses 18. When lang is not the first field, or has nothing usable after it, no row is looked
  // up. A ";" does not end the code, and French=10 counts as enabled.
  struct Case {
    Text settings, query;
    std::string code;
    int messages;  // search lines on standard error
  } cases[] = {
      {enabled, "lang=fr&sid=5", "fr", 4},  {enabled, "lang=zh-tw", "zh-tw", 0},
      {enabled, "lang=de", "en", 18},       {enabled, "lang=FR", "en", 18},
      {enabled, "sid=5&lang=fr", "en", 0},  {enabled, "lang=", "en", 0},
      {enabled, std::nullopt, "en", 0},     {enabled, "lang=&fr=1", "fr", 4},
      {enabled, "lang=fr;x=1", "en", 18},   {all, "lang=fr", "fr", 0},
      {all, "lang=en", "en", 0},            {std::nullopt, "lang=fr", "en", 21},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.query.value_or("(unset)"));
    Place("/etc/content/om.conf", c.settings);
    if (c.query) setenv("QUERY_STRING", c.query->c_str(), 1); else unsetenv("QUERY_STRING");
    const ommodel::Language m = ommodel::BrowserLanguage(c.settings, c.query);
    EXPECT_EQ(m.code, c.code);
    int lines = 0;
    // Each message is one line, so line feeds are counted.
    for (char ch : m.err) lines += ch == '\n';
    EXPECT_EQ(lines, c.messages);
    // Six bytes hold the longest code here, "zh-tw", with its zero byte. The filler would show
    // after a shorter code such as "fr" if that were not terminated.
    char out[6] = "zzzzz";
    auto o = omtest::Capture([&] { EXPECT_EQ(OmGetBrowserLanguage(out), 0); });
    EXPECT_EQ(std::string(out), m.code);
    EXPECT_EQ(o.err, m.err);
  }
  unsetenv("QUERY_STRING");
}

}  // namespace
