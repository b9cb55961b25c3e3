// What the manual says a call reports, against what the call reports: each
// row names a page, the words it uses (as they stand in the page's
// source) and a run of the call that must give exactly that.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>

#include "OmCgi.h"
#include "OmCgiHost.h"
#include "support/Capture.h"
#include "support/Sandbox.h"

namespace {

using omtest::ReadFile;
using omtest::RunInChild;

struct Claim {
  const char *page;   // under man/
  const char *words;  // as the page's source has them
  // Runs the call (in a child); 0 when it reported what the words say.
  std::function<int()> call;
  const char *out = "";  // what the child must print on standard output
  const char *err = "";  // ... and on standard error
};

int Errno(int result, int expected_result, int expected_errno) {
  if (result != expected_result) return 1;
  return errno == expected_errno ? 0 : 2;
}

class ManualClaims : public omtest::SandboxTest {
 protected:
  void SetUp() override { ASSERT_EQ(OmHostMtdCreate(OM_MTD_INDEX_CONFIG, 65536, 16384, MTD_NANDFLASH, nullptr, 0), 0); }
};

TEST_F(ManualClaims, ErrnosAndMessagesAreWhatTheCallsGive) {
  const std::string cache = P("/tmp/scfgdndf");
  static unsigned char big[8193];
  const Claim claims[] = {
      {"man3/OmSysCfgInit.3", ".Er EISDIR :\na save found a folder at the cache path",
       [&] {
         if (mkdir(cache.c_str(), 0700) != 0) return 9;
         errno = 0;
         return Errno(OmSysCfgStore(), -1, EISDIR);
       },
       "", nullptr},
      {"man3/OmSysCfgInit.3", ".Er EINVAL :\n.Fa data\nor\n.Fa buffer\nis\n.Dv NULL",
       [] { return Errno(OmSysCfgReadFlash(nullptr, OM_SYS_CFG_SIZE), -1, EINVAL); }},
      {"man3/OmOpenFlashFs.3", "sets\n.Er EINVAL\nfor an index outside 0 to 17.",
       [] { return Errno(OmOpenFlashFs(18), -1, EINVAL); }},
      {"man3/OmFsWriteOsdPartition.3", "or a loader image longer than 8192 bytes",
       [] { return Errno(OmFsWriteLoaderPartition(big, sizeof big), -1, EINVAL); }},
      {"man3/getcgivars.3", ".Dq \"getcgivars(): No Content-Length was sent with thePOST request.\"",
       [] {
         setenv("REQUEST_METHOD", "POST", 1);
         setenv("CONTENT_TYPE", "application/x-www-form-urlencoded", 1);
         unsetenv("CONTENT_LENGTH");
         getcgivars();
         return 3;  // it exits 1 on its own
       },
       "Content-Type: text/plain\n\ngetcgivars(): No Content-Length was sent with thePOST request.\n", ""},
      {"man3/getcgivars.3", ".Dq getcgivars(): Unsupported REQUEST_METHOD.",
       [] {
         setenv("REQUEST_METHOD", "PUT", 1);
         getcgivars();
         return 3;
       },
       "Content-Type: text/plain\n\ngetcgivars(): Unsupported REQUEST_METHOD.\n", ""},
      {"man3/OmCreateNode.3", ".Dq \\&No such file or directory. (PATH)",
       [] {
         OmNode *list = nullptr;
         errno = 0;
         return Errno(OmCreateNode("/etc/content/none", &list), -1, ENOENT);
       },
       "", "No such file or directory. (/etc/content/none)\n"},
      {"man3/OmCreateNode.3", ".Dq GetConfigValue (KEY) Search Error\nwhen a key is absent",
       [] {
         char value[8];
         omtest::WriteFile(OmHostGetRoot() + std::string("/etc/content/t"), "A=1\n");
         return OmGetTableValue("B", "/etc/content/t", value, sizeof value) == -1 ? 0 : 1;
       },
       "", "GetConfigValue (B) Search Error\n"},
      {"man3/OmPrintHTML.3", ".Dq The file doesn't exist. (PATH)\nwhen the template cannot be opened",
       [] {
         omtest::WriteFile(OmHostGetRoot() + std::string("/etc/content/t"), "A=1\n");
         return Errno(OmPrintVarHTML("/etc/content/t", "/etc/content/none.html"), -1, ENOENT);
       },
       "", "The file doesn't exist. (/etc/content/none.html)\n"},
      {"man3/OmGetBrowserLanguage.3",
       ".Dq \\&No such file or directory. (/etc/content/om.conf)\nonce for each of the 21 languages that a\n.Ql lang=\ncode makes it look for,",
       [] {
         setenv("QUERY_STRING", "lang=de", 1);
         char lang[6];
         OmGetBrowserLanguage(lang);
         return std::strcmp(lang, "en");
       },
       "", nullptr},
      {"man3/OmSupportReset.3",
       ".Dq \\&No such file or directory. (/etc/content/support.conf)\nor\n.Dq read /etc/content/support.conf: REASON ,\nthen\n"
       ".Dq FILE.LINE OmCreateNode Failed!!",
       [] { return OmSetFlashDefaultBySupportConfig(OM_RESET_NETWORK) == -1 ? 0 : 1; }, "",
       "No such file or directory. (/etc/content/support.conf)\nfunction.266 OmCreateNode Failed!!\n"},
      {"man3/start_session.3", "holds a line feed, the new login",
       [] {
         setenv("REMOTE_ADDR", "10.0.0.9", 1);
         char sid[17] = "";
         if (set_session("admin", "a\nb", sid) != -1 || sid[0] != '\0') return 1;
         return omtest::Exists(OmHostGetRoot() + std::string("/var/log/session01")) ? 2 : 0;
       }},
      {"man3/OmSysGetCfg.3", "These functions make no system call and leave\n.Va errno\nunchanged.",
       [] {
         errno = 1234;
         const OmCfgValue v = OmSysGetCfg(201);
         return v.type == -3 && errno == 1234 && OmSysSetCfg(-1, v) == -1 && errno == 1234 ? 0 : 1;
       }},
  };
  for (const Claim &c : claims) {
    SCOPED_TRACE(std::string(c.page) + ": " + c.words);
    const std::string page = ReadFile(std::string(OMCGI_MANDIR) + "/" + c.page);
    EXPECT_NE(page.find(c.words), std::string::npos) << "the page no longer says so";
    const omtest::Output r = RunInChild(c.call);
    if (std::string(c.out).rfind("Content-Type", 0) == 0) {
      EXPECT_EQ(r.status, 1) << "the request was not refused";
    } else {
      EXPECT_EQ(r.status, 0) << "the call did not report what the page says";
    }
    EXPECT_EQ(r.out, c.out);
    if (c.err != nullptr) EXPECT_EQ(r.err, c.err);
  }
  // The settings file's line, once for each language looked up.
  std::string expected;
  for (int i = 0; i < 21; ++i) expected += "No such file or directory. (/etc/content/om.conf)\n";
  EXPECT_EQ(RunInChild([] {
              setenv("QUERY_STRING", "lang=de", 1);
              char lang[6];
              return OmGetBrowserLanguage(lang);
            }).err,
            expected);
}

}  // namespace
