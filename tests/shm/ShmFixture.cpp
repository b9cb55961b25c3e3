#include "ShmFixture.h"

#include <fcntl.h>
#include <grp.h>
#include <linux/nsfs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/shm.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <regex>

#include "support/Capture.h"

namespace shmtest {
namespace {

// The link text names the namespace by its inode, so equal texts mean the same namespace. An empty
// result means the link could not be read.
std::string IpcNamespace(long pid) {
  char link[64];
  const std::string path = "/proc/" + std::to_string(pid) + "/ns/ipc";
  const ssize_t n = readlink(path.c_str(), link, sizeof link);
  return n > 0 ? std::string(link, static_cast<size_t>(n)) : std::string();
}

// True when our IPC namespace was made inside our own user namespace and
// that one is not the machine's first (unshare --user --ipc does this).
bool IpcNamespaceOwnedByOwnUserNamespace() {
  constexpr ino_t kInitialUserNamespace = 0xEFFFFFFD;
  const int ipc = open("/proc/self/ns/ipc", O_RDONLY | O_CLOEXEC);
  if (ipc < 0) return false;
  // The ioctl returns a new descriptor for the owning user namespace, which has to be closed as
  // well. It fails when the owner is out of our reach, and the answer is then false.
  const int owner = ioctl(ipc, NS_GET_USERNS);
  close(ipc);
  if (owner < 0) return false;
  struct stat o {}, mine {};
  // Device and inode together identify a namespace; the inode alone is not enough.
  const bool same = fstat(owner, &o) == 0 && stat("/proc/self/ns/user", &mine) == 0 &&
                    o.st_dev == mine.st_dev && o.st_ino == mine.st_ino;
  close(owner);
  return same && mine.st_ino != kInitialUserNamespace;
}

// Private when ours differs from PID 1's; where PID 1 cannot be read, from
// our parent's (scripts/in-ipc-namespace execs us from the runner's one);
// where neither can (a new user namespace), by who owns our namespace.
bool InPrivateIpcNamespace() {
  const std::string self = IpcNamespace(getpid());
  // If our own namespace is unknown the answer is no, so the guard below stops the run.
  if (self.empty()) return false;
  std::string other = IpcNamespace(1);
  if (other.empty()) other = IpcNamespace(getppid());
  if (other.empty()) return IpcNamespaceOwnedByOwnUserNamespace();
  return other != self;
}

// Before any test runs: never create or remove the machine's own key 1234.
const bool kNamespaceChecked = [] {
  if (!InPrivateIpcNamespace()) {
    std::fprintf(stderr,
                 "shm_test: not in a private IPC namespace; run it through "
                 "scripts/in-ipc-namespace (ctest does)\n");
    // _Exit ends the process at once, before main and without running destructors or exit
    // handlers.
    std::_Exit(2);
  }
  return true;
}();

// Sets the permitted and effective sets to exactly caps and clears the rest. Just the first of the
// two 32-bit words is filled, so it serves capabilities 0 to 31.
bool SetCaps(__u32 caps) {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2] = {};
  data[0].effective = data[0].permitted = caps;
  return syscall(SYS_capset, &header, data) == 0;
}

bool DropCap(int cap) {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2] = {};
  // The current sets are read first so that the other capabilities survive. CAP_IPC_LOCK is 14,
  // hence word 0, bit 14.
  if (syscall(SYS_capget, &header, data) != 0) return false;
  data[cap / 32].effective &= ~(1u << (cap % 32));
  data[cap / 32].permitted &= ~(1u << (cap % 32));
  return syscall(SYS_capset, &header, data) == 0;
}

bool BecomeNobody() {
  // The user id goes last: once it is changed, the right to change the groups is gone.
  return setgroups(0, nullptr) == 0 && setgid(65534) == 0 && setuid(65534) == 0;
}

bool NoMemlock() {
  const rlimit zero{0, 0};
  return setrlimit(RLIMIT_MEMLOCK, &zero) == 0;
}

}  // namespace

::testing::AssertionResult IsReport(const std::string &err, const std::string &prefix,
                                    const std::string &text, const std::string &lead) {
  static const std::regex head(R"(\[\[wms_info\]\]<<ERR: wms_shm [0-9]+>>)");
  const std::string tail = prefix + ": " + text + "\n";
  // The size test comes first, so the subtractions below cannot wrap round. What stands between
  // lead and tail must match the head as a whole, with any line number accepted.
  if (err.compare(0, lead.size(), lead) == 0 && err.size() > lead.size() + tail.size() &&
      err.compare(err.size() - tail.size(), tail.size(), tail) == 0 &&
      std::regex_match(err.substr(lead.size(), err.size() - lead.size() - tail.size()), head))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "stderr was: \"" << err << "\"";
}

Bytes Pattern(std::size_t size, unsigned seed) {
  Bytes b(size);
  // Setting the lowest bit keeps each byte non-zero, so it differs from a zeroed segment. With
  // seed 1 the bytes start 13, 21, 27. The i / 251 term shifts the sequence as it goes on.
  for (std::size_t i = 0; i < size; ++i) b[i] = static_cast<unsigned char>((i * 7 + seed * 13 + i / 251) | 1);
  return b;
}

bool DropLockRight() {
  if (!NoMemlock()) return false;
  // Leaving user id 0 also clears the effective and permitted capabilities, CAP_IPC_LOCK among
  // them.
  if (BecomeNobody()) return true;
  return DropCap(CAP_IPC_LOCK);  // still the owner, but the limit is 0
}

bool BecomeNobodyKeepingLock() {
  // KEEPCAPS saves the permitted set across setuid, but the effective set is still cleared.
  // SetCaps then raises the one capability again and drops the others.
  return prctl(PR_SET_KEEPCAPS, 1) == 0 && BecomeNobody() && SetCaps(1u << CAP_IPC_LOCK);
}

void ShmTest::SetUp() {
  const int old = shmget(OM_WMS_SHM_KEY, 0, 0);
  if (old != -1) ASSERT_EQ(0, shmctl(old, IPC_RMID, nullptr));
  omtest::Capture([&] { id_ = wms_Init(); });
  ASSERT_GE(id_, 0);
  // The first segment of a fresh IPC namespace has id 0, which the calls
  // taking an id read as "no segment": a case run alone gets a real id too.
  if (id_ == 0) {
    ASSERT_EQ(0, shmctl(id_, IPC_RMID, nullptr));
    omtest::Capture([&] { id_ = wms_Init(); });
    ASSERT_GT(id_, 0);
  }
}

void ShmTest::TearDown() {
  if (id_ >= 0) shmctl(id_, IPC_RMID, nullptr);
}

Bytes ShmTest::Raw() const {
  void *at = shmat(id_, nullptr, SHM_RDONLY);
  // An empty result differs from an expected block, so a failed attach fails the comparison.
  if (at == reinterpret_cast<void *>(-1)) return {};
  Bytes b(static_cast<unsigned char *>(at), static_cast<unsigned char *>(at) + OM_WMS_SHM_SIZE);
  shmdt(at);
  return b;
}

void ShmTest::SetRaw(const Bytes &bytes) const {
  void *at = shmat(id_, nullptr, 0);
  ASSERT_NE(at, reinterpret_cast<void *>(-1));
  // Copies the full segment size, so bytes must hold at least that many.
  std::memcpy(at, bytes.data(), OM_WMS_SHM_SIZE);
  shmdt(at);
}

unsigned ShmTest::ModeBits() const {
  shmid_ds ds{};
  return shmctl(id_, IPC_STAT, &ds) == 0 ? ds.shm_perm.mode : ~0u;
}

}  // namespace shmtest
