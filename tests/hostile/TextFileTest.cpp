// Templates and key/value files that are not regular files: a FIFO without
// a writer must not hang a page program; outside /tmp and /var/tmp any
// kind of file is opened, there only regular files; a directory is a read
// error.
#include <cerrno>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/sysmacros.h>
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
    // A blocking open of a FIFO for reading waits until some process opens it for writing, and
    // here none does.
    ASSERT_EQ(mkfifo(P("/etc/content/fifo").c_str(), 0600), 0);
    ASSERT_EQ(mkdir(P("/etc/content/dir").c_str(), 0700), 0);
  }
};

// Each kind of file in the device's own folder and in the folders where
// anyone may plant one: the own folder reads it as open() would (a FIFO
// without a writer and a device giving nothing read as empty); /tmp and
// /var/tmp open only regular files. Nothing hangs.
TEST_F(HostileTextFile, FilesThatAreNotRegularAreReadOutsideTheSharedFolders) {
  for (const char *dir : {"/tmp", "/var/tmp"}) {
    ASSERT_EQ(mkdir(P(dir).c_str(), 0700) == 0 || errno == EEXIST, true);
    ASSERT_EQ(mkfifo(P(std::string(dir) + "/fifo").c_str(), 0600), 0);
    ASSERT_EQ(mkdir(P(std::string(dir) + "/dir").c_str(), 0700), 0);
  }
  // A device that gives nothing, as /dev/null does; made only where the
  // test may create device nodes.
  const bool devices = mknod(P("/etc/content/null").c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0 &&
                       mknod(P("/tmp/null").c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0;
  struct Row {
    const char *path;
    bool read;
  };
  std::vector<Row> rows = {
      {"/etc/content/fifo", true}, {"/tmp/fifo", false},
      {"/tmp/dir", false},         {"/var/tmp/fifo", false},   {"/var/tmp/dir", false},
  };
  if (devices) {
    rows.push_back({"/etc/content/null", true});
    rows.push_back({"/tmp/null", false});
  }
  for (const Row &row : rows) {
    SCOPED_TRACE(row.path);
    const std::string path = row.path;
    auto r = Bounded(5, [&] { return OmPrintVarHTML("/etc/content/table", row.path) + 10; });
    ASSERT_NE(r.status, kHang) << "the page program hangs";
    EXPECT_EQ(r.status, row.read ? 10 : 9);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, row.read ? "" : "The file doesn't exist. (" + path + ")\n");

    r = Bounded(5, [&] {
      OmNode *list = nullptr;
      const int rc = OmCreateNode(row.path, &list);
      const bool empty = list == nullptr;
      OmDeleteNode(list);
      return rc + 10 + (empty ? 0 : 100);
    });
    ASSERT_NE(r.status, kHang);
    EXPECT_EQ(r.status, row.read ? 10 : 9);
    EXPECT_EQ(r.err, row.read ? "" : "No such file or directory. (" + path + ")\n");

    r = Bounded(5, [&] {
      char value[16];
      return OmGetTableValue("K", row.path, value, sizeof value) + 10;
    });
    ASSERT_NE(r.status, kHang);
    EXPECT_EQ(r.status, 9);
    EXPECT_EQ(r.err, row.read ? "GetConfigValue (K) Search Error\n" : "No such file or directory. (" + path + ")\n");
  }
  if (!devices) GTEST_SKIP() << "SKIPPED for the device rows: cannot create device nodes here";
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
  // The FIFO takes the place of the settings file, so looking up the language runs into it.
  ASSERT_EQ(rename(P("/etc/content/fifo").c_str(), P("/etc/content/om.conf").c_str()), 0);
  const auto r = Bounded(5, [&] {
    // The query asks for another language, so the "en" expected below cannot be an echo of the
    // request.
    setenv("QUERY_STRING", "lang=fr", 1);
    char lang[6];
    OmGetBrowserLanguage(lang);
    std::printf("%s", lang);
    return 0;
  });
  ASSERT_NE(r.status, kHang);
  EXPECT_EQ(r.out, "en");
}

// The counterpart of the FIFO cases: the same call with the same table succeeds on a regular file,
// where K=v turns a%%K%%b into avb.
TEST_F(HostileTextFile, ARegularTemplateStillWorks) {
  const auto r = Bounded(5, [&] { return OmPrintVarHTML("/etc/content/table", "/etc/content/page.html"); });
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "avb\n");
}

}  // namespace
