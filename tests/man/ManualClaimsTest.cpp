// What the manual says a call reports, against what the call reports: each
// row names a page, the words it uses (as they stand in the page's
// source) and a run of the call that must give exactly that.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <fcntl.h>
#include <map>
#include <sys/shm.h>
#include <sys/stat.h>
#include <unistd.h>
#include <dirent.h>
#include <dlfcn.h>

#include "OmCgi.h"
#include "OmCgiHost.h"
#include "platform/host/HostRoot.h"
#include "support/Capture.h"
#include "support/Parties.h"
#include "support/Sandbox.h"

namespace {

using omtest::ReadFile;
using omtest::RunInChild;

// A row passes when the page contains the words, the child ends with status 0 and both streams
// match. Rows whose expected output begins with Content-Type are the exception: there the call
// itself ends the child with status 1. In the status codes, 9 means the row could not set up or
// clean up its own scene, which keeps such a failure apart from a wrong answer by the call.
struct Claim {
  const char *page;   // under man/
  const char *words;  // as the page's source has them
  // Runs the call (in a child); 0 when it reported what the words say.
  std::function<int()> call;
  // The default empty string demands silence, while a null pointer leaves the stream uncompared. A
  // row whose call prints something it does not quote must therefore pass nullptr, or it fails on
  // the extra text.
  const char *out = "";  // what the child must print on standard output
  const char *err = "";  // ... and on standard error
};

// Holds a record lock on a file under the root from the test process, so
// that a child's wait for it runs out; released when it goes.
struct HeldLock {
  // The value is -1 when the file could not be opened or the lock was refused, so callers test it
  // before relying on the lock.
  int fd;
  explicit HeldLock(const std::string &path) : fd(open(path.c_str(), O_RDWR | O_CREAT, 0600)) {
    // Zeroed start and length, counted from SEEK_SET, cover the whole file however long it grows.
    // F_SETLK does not wait: if another holder has the lock, the constructor closes the descriptor
    // and leaves -1.
    struct flock l = {};
    l.l_type = F_WRLCK;
    l.l_whence = SEEK_SET;
    if (fd >= 0 && fcntl(fd, F_SETLK, &l) != 0) {
      close(fd);
      fd = -1;
    }
  }
  ~HeldLock() {
    // Closing the descriptor drops the record lock, so the object must stay in scope for as long
    // as the lock is needed.
    if (fd >= 0) close(fd);
  }
};

// A login whose session lock another process holds gives up.
int LoginGivesUpOnHeldLock() {
  OmHostSetBriefWaits(0);
  OmHostSetLockWait(0);
  setenv("REMOTE_ADDR", "10.0.0.9", 1);
  char sid[17] = "";
  // Cleared so that an EAGAIN left over from earlier work cannot pass for the login's own. The
  // login must both return -1 and set EAGAIN to give 0.
  errno = 0;
  return set_session("admin", "admin", sid) == -1 && errno == EAGAIN ? 0 : 1;
}

// A first login whose slot write fails with each error in turn reports it.
int LoginReportsSlotWriteError(int err) {
  setenv("REMOTE_ADDR", "10.0.0.9", 1);
  char sid[17] = "";
  // The helper does not assume which call stores the slot. If the login succeeds although write is
  // set to fail, the faults are cleared and pwrite is tried alone. The first login that fails
  // decides: 0 for the expected errno, 2 for another one. Reaching the end with 1 means that
  // neither fault stopped a login.
  for (int kind : {OMHOST_CALL_WRITE, OMHOST_CALL_PWRITE}) {
    OmHostClearCallFaults();
    OmHostFailCall(kind, 1, 1000, err);
    errno = 0;
    if (set_session("admin", "admin", sid) == -1) return errno == err ? 0 : 2;
  }
  return 1;
}

// The tested call stands as the first argument, so it has finished before the body reads errno.
// Nothing that may change errno can come between the two, which is why rows store this result
// before they remove files or close descriptors. For example, Errno(OmOpenFlashFs(18), -1, EINVAL)
// gives 1 if the call returns something other than -1, 2 if it returns -1 with another errno, and
// 0 when both agree.
int Errno(int result, int expected_result, int expected_errno) {
  if (result != expected_result) return 1;
  return errno == expected_errno ? 0 : 2;
}

class ManualClaims : public omtest::SandboxTest {
 protected:
  // Both partitions have 65536 / 16384 = 4 blocks. Block 0 of the OSD partition is bad, and the
  // rows that erase there depend on it: the first erase after an open meets the bad block and the
  // second one meets a good block.
  void SetUp() override {
    ASSERT_EQ(OmHostMtdCreate(OM_MTD_INDEX_CONFIG, 65536, 16384, MTD_NANDFLASH, nullptr, 0), 0);
    const unsigned first_bad[] = {0};
    ASSERT_EQ(OmHostMtdCreate(OM_MTD_INDEX_OSD, 65536, 16384, MTD_NANDFLASH, first_bad, 1), 0);
    omtest::WriteFile(P("/etc/content/t"), "A=1\n");
    omtest::WriteFile(P("/etc/sys.ver"), "1.0.0.1 20261223 board\n");
  }
};

// The test runs in three steps: the rows are checked one by one, then the errno lines of the man3
// pages are matched against the rows' words, and last the repeated message of the language lookup
// is counted. A new errno line in a page therefore needs a new row here, even if no code changed.
TEST_F(ManualClaims, ErrnosAndMessagesAreWhatTheCallsGive) {
  const std::string cache = P("/tmp/scfgdndf");
  // One byte over the 8192 limit that the row quotes. Being static, it can be used by a lambda
  // that captures nothing.
  static unsigned char big[8193];
  // Three rows share this call, since three passages of the manual describe the same wait. The
  // lock object lives until the return value has been worked out, so the lock is still held while
  // the login tries to get it.
  const std::function<int()> login_on_held_lock = [&] {
    HeldLock held(P("/var/log/session.lock"));
    return held.fd < 0 ? 9 : LoginGivesUpOnHeldLock();
  };
  // The words must match the page's source to the character, line breaks included. To count as
  // cover for an errno line, they must also hold that complete line with its trailing punctuation,
  // as the matching at the end of the test compares whole lines.
  const Claim claims[] = {
      {"man3/OmSysCfgInit.3", ".Er EISDIR :\na save found a folder at the cache path",
       [&] {
         if (mkdir(cache.c_str(), 0700) != 0) return 9;
         errno = 0;
         const int r = Errno(OmSysCfgStore(), -1, EISDIR);
         // The folder has to go again because the sandbox's files outlast the child: a later row
         // saves the configuration too and expects EEXIST, not EISDIR. The result was taken
         // beforehand, as rmdir may change errno.
         return rmdir(cache.c_str()) == 0 ? r : 9;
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
         // A strcmp result of 0 doubles as the row's success: the call must settle on "en"
         // although "de" was asked for. The messages are not compared in this row; the end of the
         // test counts them.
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
         // A value that no real error uses, so a change by either call shows up. It is compared
         // after the lookup and again after the refused set.
         errno = 1234;
         const OmCfgValue v = OmSysGetCfg(201);
         return v.type == -3 && errno == 1234 && OmSysSetCfg(-1, v) == -1 && errno == 1234 ? 0 : 1;
       }},
      {"man3/OmCreateNode.3", ".Er EISDIR\nfor a directory",
       [] { OmNode *list = nullptr; return Errno(OmCreateNode("/etc/content", &list), -1, EISDIR); }, "", nullptr},
      {"man3/OmCreateNode.3", ".Er ENOMEM\nwhen an entry cannot be allocated",
       [] {
         OmNode *list = nullptr;
         OmHostFailCall(OMHOST_CALL_MALLOC, 1, 1000, ENOMEM);
         return Errno(OmCreateNode("/etc/content/t", &list), -1, ENOMEM);
       },
       "", nullptr},
      {"man3/OmGetSysInfo.3", ".Pa /tmp/wifiaddress\ngives\n.Er ELOOP ,",
       [&] {
         char info[OM_SYSINFO_SIZE];
         if (symlink("/etc/content/t", P("/tmp/sum").c_str()) != 0) return 9;
         const int r = Errno(OmGetSysInfo(info), -1, ELOOP);
         // The next row makes a folder at the same path, and its mkdir would fail if the link were
         // still there.
         return unlink(P("/tmp/sum").c_str()) == 0 ? r : 9;
       },
       "", nullptr},
      {"man3/OmGetSysInfo.3", "that is not a regular file\n.Er EINVAL .",
       [&] {
         char info[OM_SYSINFO_SIZE];
         if (mkdir(P("/tmp/sum").c_str(), 0700) != 0) return 9;
         const int r = Errno(OmGetSysInfo(info), -1, EINVAL);
         return rmdir(P("/tmp/sum").c_str()) == 0 ? r : 9;
       },
       "", nullptr},
      {"man3/OmHostSetRoot.3", "before it gives up\nwith\n.Er EAGAIN ;",
       login_on_held_lock, "", nullptr},
      {"man3/OmHostSetRoot.3", "A call failed with\n.Er EINTR\nis made again by the library",
       [] {
         OmNode *list = nullptr;
         // The counts of both kinds of open are added up, so the row holds whichever one the
         // library uses. One interrupted call and its repeat raise the sum by 2; a library that
         // gave up would already have failed the check on the list.
         const unsigned long before = OmHostCallCount(OMHOST_CALL_FOPEN) + OmHostCallCount(OMHOST_CALL_OPEN);
         OmHostFailCall(OMHOST_CALL_FOPEN, 1, 1, EINTR);
         OmHostFailCall(OMHOST_CALL_OPEN, 1, 1, EINTR);
         const int r = OmCreateNode("/etc/content/t", &list) != 0 || list == nullptr ? 1 : 0;
         OmDeleteNode(list);
         if (r != 0) return r;
         return OmHostCallCount(OMHOST_CALL_FOPEN) + OmHostCallCount(OMHOST_CALL_OPEN) - before >= 2 ? 0 : 2;
       }},
      {"man3/OmHostSetRoot.3", "It returns \\-1 with\n.Er EINVAL\nfor a kind that moves no bytes.",
       [] { return Errno(OmHostShortCall(OMHOST_CALL_OPEN, 1, 1, 4), -1, EINVAL); }},
      {"man3/OmHostSetRoot.3", "other names fail with\n.Er ENODEV ) ,",
       [] {
         const unsigned char mac[6] = {2, 0, 0, 0, 0, 1};
         char text[18];
         if (OmHostSetInterfaceAddress("eth9", mac) != 0) return 9;
         return std::strcmp(GetWirelessMacAddr(text), "----------------") == 0 && errno == ENODEV ? 0 : 1;
       }},
      {"man3/OmHostSetRoot.3", ".Er ENAMETOOLONG\nfor a root or path that does not fit",
       [] { return Errno(OmHostSetRoot(("/tmp/" + std::string(5000, 'r')).c_str()), -1, ENAMETOOLONG); }},
      {"man3/OmHostSetRoot.3", ".Er ENODEV\nfor a partition that does not exist",
       [] {
         OmHostMtdStats st;
         return Errno(OmHostMtdGetStats(9, &st), -1, ENODEV);
       }},
      {"man3/OmHostSetRoot.3",
       ".Er EINVAL\nfor an unknown kind of call, an interface name that is empty or too long,\nor more than 256 "
       "random bytes",
       [] {
         const unsigned char mac[6] = {2, 0, 0, 0, 0, 1};
         const unsigned char bytes[257] = {};
         // The results are added, and since none is negative, the sum is 0 only if all six checks
         // pass. The last two pin the limit from the other side: 257 random bytes are refused, but
         // 256 are accepted, and so is an empty set.
         return Errno(OmHostFailCall(OMHOST_CALL_COUNT, 1, 1, EIO), -1, EINVAL) +
                Errno(OmHostSetInterfaceAddress("", mac), -1, EINVAL) +
                Errno(OmHostSetInterfaceAddress(std::string(64, 'i').c_str(), mac), -1, EINVAL) +
                Errno(OmHostSetRandom(bytes, sizeof bytes), -1, EINVAL) + (OmHostSetRandom(bytes, 256) == 0 ? 0 : 1) +
                (OmHostSetRandom(nullptr, 0) == 0 ? 0 : 1);
       }},
      {"man3/OmHostSetRoot.3", ".Er ENOSPC\nfor a fifth interface",
       [] {
         const unsigned char mac[6] = {2, 0, 0, 0, 0, 1};
         // Four names fill the table and the fifth must be refused. The count starts from nothing
         // because the interface set in an earlier row was set in another child.
         for (const char *name : {"if1", "if2", "if3", "if4"})
           if (OmHostSetInterfaceAddress(name, mac) != 0) return 9;
         return Errno(OmHostSetInterfaceAddress("if5", mac), -1, ENOSPC);
       }},
      {"man3/OmOpenFlashFs.3", "return -1 with\n.Er EIO\nand write nothing.",
       [] {
         const int fd = OmOpenFlashFs(OM_MTD_INDEX_OSD);
         if (fd < 0) return 9;
         OmEraseFlashFs(fd);  // block 0 is bad: passed over
         // The fault makes the erase of a good block fail, and it is lifted before the write. The
         // EIO that the write reports must then come from the remembered failure of the erase, not
         // from a fault still in force. The write counter is compared as well, since an error
         // return alone would not show that nothing reached the partition.
         OmHostMtdSetFaults(OM_MTD_INDEX_OSD, OMHOST_FAULT_ERASE);
         OmEraseFlashFs(fd);
         OmHostMtdSetFaults(OM_MTD_INDEX_OSD, 0);
         OmHostMtdStats before, after;
         if (OmHostMtdGetStats(OM_MTD_INDEX_OSD, &before) != 0) return 9;
         const int r = Errno(OmWriteFlashFs(fd, "image", 5), -1, EIO);
         OmCloseFlashFs(fd);
         if (OmHostMtdGetStats(OM_MTD_INDEX_OSD, &after) != 0) return 9;
         return after.writes == before.writes ? r : 3;
       },
       "", nullptr},
      {"man3/OmOpenFlashFs.3", "for a bad block (with the driver's answer to erasing one,\n.Er EIO ,",
       [] {
         const int fd = OmOpenFlashFs(OM_MTD_INDEX_OSD);
         if (fd < 0) return 9;
         errno = 0;
         OmEraseFlashFs(fd);
         // The row's status is that of the close. The erase's EIO is checked through the text
         // expected on standard error.
         return OmCloseFlashFs(fd);
       },
       "", "erase: Input/output error\nerase 16384\n"},
      {"man3/OmOpenFlashFs.3", "(for example\n.Er EEXIST\nwhen the node path is held by another operation,",
       [] {
         const int fd = OmOpenFlashFs(OM_MTD_INDEX_OSD);
         if (fd < 0) return 9;
         // Another partition is opened on purpose: the refusal shows that the node path is shared
         // between partitions, not kept per partition.
         const int r = Errno(OmOpenFlashFs(OM_MTD_INDEX_CONFIG), -1, EEXIST);
         OmCloseFlashFs(fd);
         return r;
       }},
      {"man3/OmOpenFlashFs.3", ".Er EPERM ) ,",
       [] {
         OmHostMtdSetFaults(OM_MTD_INDEX_OSD, OMHOST_FAULT_MKNOD);
         const int r = Errno(OmOpenFlashFs(OM_MTD_INDEX_OSD), -1, EPERM);
         return OmHostMtdSetFaults(OM_MTD_INDEX_OSD, 0) == 0 ? r : 9;
       }},
      {"man3/OmPrintHTML.3", ".Er ENOMEM\nwhen memory is short",
       [&] {
         omtest::WriteFile(P("/etc/content/t.html"), "<p>$A</p>\n");
         // Set after the template has been written, so that the shortage strikes the call under
         // test and not the preparation. The template exists, which rules out ENOENT as the cause.
         OmHostFailCall(OMHOST_CALL_MALLOC, 1, 1000, ENOMEM);
         return Errno(OmPrintVarHTML("/etc/content/t", "/etc/content/t.html"), -1, ENOMEM);
       },
       "", nullptr},
      {"man3/OmSysCfgInit.3", ".Er EEXIST\nwhen the path is taken",
       [] {
         // An image write holds the node path it shares with the save.
         static const unsigned char image[512] = {};
         // The other party is stopped at its first open of the node, when the path is already
         // taken. The save must run before Release, because the image write removes the node as it
         // finishes. Status 8 means that the image write itself did not succeed after being let
         // go.
         omtest::Party osd([] { return OmFsWriteOsdPartition(image, sizeof image); }, {OMHOST_CALL_OPEN_NODE, 1});
         if (!osd.WaitStopped()) return 9;
         errno = 0;
         const int r = Errno(OmSysCfgStore(), -1, EEXIST);
         osd.Release();
         return osd.Join().result == 0 ? r : 8;
       },
       nullptr, nullptr},
      {"man3/getcgivars.3", ".Er ENOMEM\nis behind the\n.Dq Couldn't malloc\npage.",
       [] {
         setenv("REQUEST_METHOD", "POST", 1);
         setenv("CONTENT_TYPE", "application/x-www-form-urlencoded", 1);
         setenv("CONTENT_LENGTH", "3", 1);
         OmHostFailCall(OMHOST_CALL_MALLOC, 1, 1000, ENOMEM);
         getcgivars();
         return 3;
       },
       "Content-Type: text/plain\n\ngetcgivars(): Couldn't malloc for cgiinput.\n", ""},
      {"man3/start_session.3", "Every wait for one of these locks ends after 2 seconds with\n.Er EAGAIN ;",
       login_on_held_lock, "", nullptr},
      {"man3/start_session.3", "for example\n.Er EIO ,", [] { return LoginReportsSlotWriteError(EIO); }, "", nullptr},
      {"man3/start_session.3", ".Er EFBIG\nor", [] { return LoginReportsSlotWriteError(EFBIG); }, "", nullptr},
      {"man3/start_session.3", ".Er ENOSPC ;", [] { return LoginReportsSlotWriteError(ENOSPC); }, "", nullptr},
      {"man3/start_session.3", ".Er EAGAIN\nfor a lock not had within its bound;",
       login_on_held_lock, "", nullptr},
      {"man3/start_session.3", ".Er EPERM\nfor a lock file that is not the library's own.",
       [&] {
         omtest::WriteFile(P("/var/log/session.lock"), "");
         // An explicit chmod is needed because the umask would cut the mode given at creation. The
         // file is left behind with this mode, so rows that expect a login to get as far as the
         // lock or the slot must stand before this one.
         if (chmod(P("/var/log/session.lock").c_str(), 0666) != 0) return 9;
         setenv("REMOTE_ADDR", "10.0.0.9", 1);
         char sid[17] = "";
         return Errno(set_session("admin", "admin", sid), -1, EPERM);
       },
       "", nullptr},
      {"man3/wms_Init.3", ".Er EINVAL\nalso when the segment under the key is smaller than the block.",
       [] {
         // IPC_EXCL makes the row end with 9 when a segment already exists under the key. A System
         // V segment outlives its process, so it is removed below, after the result has been
         // taken.
         const int small = shmget(OM_WMS_SHM_KEY, 16, IPC_CREAT | IPC_EXCL | 0644);  // never one found
         if (small < 0) return 9;
         errno = 0;
         const int r = Errno(wms_SetMediaStatus(wms_Init(), 1), 255, EINVAL);
         return shmctl(small, IPC_RMID, nullptr) == 0 ? r : 9;
       },
       "Check status fail\n", "[[wms_info]]<<ERR: wms_shm 32>>shmctl: Invalid argument\n"},
      {"man3/OmHostSetRoot.3", "Without either, every absolute path fails with\n.Er ENOENT ,",
       [] {
         // A fresh copy of the library, whose root nothing has set.
         if (OMCGI_HOST_ROOT_SETTING[0] != '\0') return 0;  // a root built in: the case cannot arise
         unsetenv("OMCGI_HOST_ROOT");
         void *lib = dlopen(OMCGI_LIBRARY, RTLD_NOW | RTLD_LOCAL);
         if (lib == nullptr) return 9;
         // Looking the functions up through the handle reaches the loaded copy instead of the
         // library the test is linked with. The compiler cannot check these casts, so they must be
         // kept in step with the declarations of both functions.
         const auto root = reinterpret_cast<const char *(*)()>(dlsym(lib, "OmHostGetRoot"));
         const auto create = reinterpret_cast<int (*)(const char *, OmNode **)>(dlsym(lib, "OmCreateNode"));
         if (root == nullptr || create == nullptr || root()[0] != '\0') return 9;
         OmNode *list = nullptr;
         return Errno(create("/etc/content/t", &list), -1, ENOENT);
       },
       "", OMCGI_HOST_ROOT_SETTING[0] != '\0' ? "" : "No such file or directory. (/etc/content/t)\n"},
      {"man3/OmHostSetRoot.3", "fail with\n.Er EOPNOTSUPP ,",
       [] {
         // O_TMPFILE asks for a file without a name inside a folder, hence the folder as the path
         // in the call below.
         OmHostSetUnnamedFiles(0);
         return Errno(om::host::Open("/var/log", O_TMPFILE | O_RDWR, 0600), -1, EOPNOTSUPP);
       }},
  };
  for (const Claim &c : claims) {
    SCOPED_TRACE(std::string(c.page) + ": " + c.words);
    const std::string page = ReadFile(std::string(OMCGI_MANDIR) + "/" + c.page);
    EXPECT_NE(page.find(c.words), std::string::npos) << "the page no longer says so";
    // A child for each row keeps its environment variables, call faults and exits away from the
    // rows after it. Files in the sandbox do remain, so a row that leaves one behind affects the
    // later ones.
    const omtest::Output r = RunInChild(c.call);
    // An rfind from position 0 is a test for a prefix. These are the getcgivars rows: their
    // lambdas return 3 if the call comes back, so status 1 proves that it ended the process
    // itself.
    if (c.out != nullptr && std::string(c.out).rfind("Content-Type", 0) == 0) {
      EXPECT_EQ(r.status, 1) << "the request was not refused";
    } else {
      EXPECT_EQ(r.status, 0) << "the call did not report what the page says";
    }
    if (c.out != nullptr) EXPECT_EQ(r.out, c.out);
    if (c.err != nullptr) EXPECT_EQ(r.err, c.err);
  }
  // Every errno line of the library's pages has a row above that quotes it.
  std::map<std::string, int> uncovered;
  DIR *dir = opendir(OMCGI_MANDIR "/man3");
  ASSERT_NE(dir, nullptr);
  while (const dirent *e = readdir(dir)) {
    const std::string name = e->d_name;
    // The length check also skips the entries "." and "..", and keeps the start position of the
    // compare from wrapping below zero.
    if (name.size() < 3 || name.compare(name.size() - 2, 2, ".3") != 0) continue;
    const std::string page = "man3/" + name, text = ReadFile(std::string(OMCGI_MANDIR) + "/" + page);
    for (size_t at = 0; at < text.size();) {
      size_t end = text.find('\n', at);
      if (end == std::string::npos) end = text.size();
      const std::string line = text.substr(at, end - at);
      // Equal lines on one page share a key and are counted, so a line that stands there twice
      // needs two rows.
      if (line.rfind(".Er E", 0) == 0) ++uncovered[page + ": " + line];
      at = end + 1;
    }
  }
  closedir(dir);
  for (const Claim &c : claims) {
    // The added line breaks let the first and last line of the words match as whole lines too.
    // Words holding ".Er EINVAL" on a line of its own cover that line, but not ".Er EINVAL :" or
    // ".Er EINVAL .", which are separate keys.
    const std::string words = std::string("\n") + c.words + "\n";
    for (auto &[key, count] : uncovered) {
      const std::string line = key.substr(key.find(": ") + 2);
      // A row lowers a key by one at most, and only on its own page, but it may lower several keys
      // if it quotes several errno lines.
      if (key.rfind(std::string(c.page) + ": ", 0) == 0 && words.find("\n" + line + "\n") != std::string::npos) --count;
    }
  }
  // A line found twice and quoted by one row stays at 1 and fails. Extra rows push the count below
  // zero, which is allowed.
  for (const auto &[key, count] : uncovered) EXPECT_LE(count, 0) << key << ": no row checks it";
  // The settings file's line, once for each language looked up.
  std::string expected;
  // Comparing the complete text fixes the number of messages: 20 or 22 of them would fail, as
  // would any other line in between.
  for (int i = 0; i < 21; ++i) expected += "No such file or directory. (/etc/content/om.conf)\n";
  EXPECT_EQ(RunInChild([] {
              setenv("QUERY_STRING", "lang=de", 1);
              char lang[6];
              return OmGetBrowserLanguage(lang);
            }).err,
            expected);
}

}  // namespace
