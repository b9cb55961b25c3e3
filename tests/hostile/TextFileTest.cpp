// Templates and key/value files that are not regular files: a FIFO without
// a writer must not hang a page program; a directory is a read error.
#include <gtest/gtest.h>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

#include "OmCgi.h"
#include "hostile/HostileSupport.h"
#include "support/Sandbox.h"

namespace {

using hostile::Bounded;
using hostile::kHang;
using omtest::WriteFile;

class HostileTextFile : public omtest::SandboxTest {
 protected:
  void SetUp() override {
    WriteFile(P("/etc/content/table"), "K=v\n");
    WriteFile(P("/etc/content/page.html"), "a%%K%%b\n");
    ASSERT_EQ(mkfifo(P("/etc/content/fifo").c_str(), 0600), 0);
    ASSERT_EQ(mkdir(P("/etc/content/dir").c_str(), 0700), 0);
  }
};

TEST_F(HostileTextFile, TemplateThatIsAFifoCannotBeOpened) {
  for (const char *path : {"/etc/content/fifo"}) {
    SCOPED_TRACE(path);
    const auto r = Bounded(5, [&] { return OmPrintVarHTML("/etc/content/table", path) + 10; });
    ASSERT_NE(r.status, kHang) << "the page program hangs";
    EXPECT_EQ(r.status, 9);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, std::string("The file doesn't exist. (") + path + ")\n");
  }
}

TEST_F(HostileTextFile, KeyValueFileThatIsAFifoCannotBeOpened) {
  for (const char *path : {"/etc/content/fifo"}) {
    SCOPED_TRACE(path);
    const auto r = Bounded(5, [&] {
      OmNode *list = nullptr;
      const int rc = OmCreateNode(path, &list);
      const bool empty = list == nullptr;
      OmDeleteNode(list);
      return rc + 10 + (empty ? 0 : 100);
    });
    ASSERT_NE(r.status, kHang);
    EXPECT_EQ(r.status, 9);
    EXPECT_EQ(r.err, std::string("No such file or directory. (") + path + ")\n");
  }
}

TEST_F(HostileTextFile, DirectoriesAreReadErrors) {
  const auto r = Bounded(5, [&] {
    OmNode *list = nullptr;
    if (OmCreateNode("/etc/content/dir", &list) != -1 || list != nullptr || errno != EISDIR) return 10;
    return OmPrintVarHTML("/etc/content/table", "/etc/content/dir") + 20;
  });
  ASSERT_NE(r.status, kHang);
  EXPECT_EQ(r.status, 19);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "read /etc/content/dir: Is a directory\nread /etc/content/dir: Is a directory\n");
}

TEST_F(HostileTextFile, SettingsFileThatIsAFifoLeavesThePageInEnglish) {
  ASSERT_EQ(rename(P("/etc/content/fifo").c_str(), P("/etc/content/om.conf").c_str()), 0);
  const auto r = Bounded(5, [&] {
    setenv("QUERY_STRING", "lang=fr", 1);
    char lang[6];
    OmGetBrowserLanguage(lang);
    std::printf("%s", lang);
    return 0;
  });
  ASSERT_NE(r.status, kHang);
  EXPECT_EQ(r.out, "en");
}

TEST_F(HostileTextFile, ARegularTemplateStillWorks) {
  const auto r = Bounded(5, [&] { return OmPrintVarHTML("/etc/content/table", "/etc/content/page.html"); });
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "avb\n");
}

}  // namespace
