// Host build: the system-call table. Every entry counts its calls by kind
// and fails the ones a test asked to fail (OmHostFailCall) before it makes
// the sandboxed call; the seam then treats the failure as the system's own,
// retrying an injected EINTR like a real one. A test may also cut a
// transfer short (OmHostShortCall) or stop or kill the process at one call
// (OmHostStopAt); a process started by a test takes the same from
// OMHOST_CALLS, read at its first call.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <type_traits>
#include <unistd.h>

#include "OmCgiHost.h"
#include "platform/ProcHolders.h"
#include "platform/Syscalls.h"
#include "platform/host/HostRoot.h"

namespace om::host {
namespace {

using platform::Call;
// Puts a counting wrapper, Entry::Run, around the function behind each slot of the table. Run asks
// Injected to number the call and compare that number with the kind's range in gFaults; a hit
// returns the kind's failure value, and otherwise the real or simulated function runs. The extern
// "C" functions at the end are the test's side: they set the ranges, the interface addresses and
// the exit hook. All this state is process-wide and has no lock, so it should be set while no
// other thread is making calls.
constexpr auto kKinds = static_cast<unsigned>(Call::kCount);
// Compares the number of kinds, not their order, which has to be kept the same by hand.
static_assert(kKinds == OMHOST_CALL_COUNT, "OmHostCall follows the table");

struct Fault {
  unsigned long first = 0;  // the call number (1-based) that fails first; 0 none
  unsigned long last = 0;
  int err = 0;
  std::size_t most = 0;  // with err 0: the transfer is cut to this many bytes
};

struct StopPoint {
  unsigned long at = 0;  // the call number; 0 none
  bool after = false;
  int action = OMHOST_AT_STOP;
};

unsigned long gCalls[kKinds];
Fault gFaults[kKinds];
StopPoint gStops[kKinds];
// Whether any kind has a fault or a stop set: most runs have none, and then
// a call costs its count alone. Unread until the first call has looked at
// OMHOST_CALLS.
enum class Armed : unsigned char { kUnread, kNo, kYes };
Armed gArmed = Armed::kUnread;
// OMHOST_CALLS' count=PATH: where the process writes its counts at exit.
char gCountPath[256];

void ReadEnvironment();

// Stops or ends the process at a stop point; errno is kept for the caller.
void Halt(const StopPoint &s) {
  const int saved = errno;
  ::raise(s.action == OMHOST_AT_KILL ? SIGKILL : SIGSTOP);
  errno = saved;
}

bool IsArmed() {
  if (gArmed == Armed::kUnread) ReadEnvironment();
  return gArmed == Armed::kYes;
}

// Calls that have no failure to report: counted, never failed.
constexpr bool CanFail(Call kind) {
  return kind != Call::kRand && kind != Call::kSRand && kind != Call::kSleep && kind != Call::kGetEUid &&
         kind != Call::kExit && kind != Call::kGetPid;
}

// Counts the call, stopping before it where asked; true when it is to fail
// (errno set).
bool Injected(Call kind) {
  const auto k = static_cast<unsigned>(kind);
  const bool armed = IsArmed();  // before the count: OMHOST_CALLS counts from the first call
  const unsigned long n = ++gCalls[k];
  if (!armed) return false;
  if (gStops[k].at == n && !gStops[k].after) Halt(gStops[k]);
  if (!CanFail(kind)) return false;
  const Fault &f = gFaults[k];
  if (f.first == 0 || f.err == 0 || n < f.first || n > f.last) return false;
  errno = f.err;
  return true;
}

// After the call returned: a stop point set after it.
void Returned(Call kind) {
  const auto k = static_cast<unsigned>(kind);
  if (gArmed == Armed::kYes && gStops[k].at == gCalls[k] && gStops[k].after) Halt(gStops[k]);
}

// The length a transfer of `len` bytes may move now: cut where a test asked.
std::size_t Allowed(Call kind, std::size_t len) {
  const auto k = static_cast<unsigned>(kind);
  const Fault &f = gFaults[k];
  const unsigned long n = gCalls[k];
  if (gArmed != Armed::kYes || f.first == 0 || f.err != 0 || n < f.first || n > f.last) return len;
  return len < f.most ? len : f.most;
}

// Gives the value the real call would fail with, so that callers and the seam's Failed recognise
// it. shmat needs its own case, since null is not its failure value.
template <Call K, typename R>
R FailureOf() {
  if constexpr (K == Call::kShmAt)
    return reinterpret_cast<void *>(-1);
  else if constexpr (std::is_pointer_v<R>)
    return nullptr;
  else
    return static_cast<R>(-1);
}

// An entry of the table: the call counted and perhaps failed, then made.
template <Call K, auto Fn>
struct Entry;
template <Call K, typename R, typename... A, R (*Fn)(A...)>
struct Entry<K, Fn> {
  static R Run(A... a) {
    if (Injected(K)) {
      if constexpr (CanFail(K)) return FailureOf<K, R>();
    }
    if constexpr (std::is_void_v<R>) {
      Fn(a...);
      Returned(K);
    } else {
      R r = Fn(a...);
      Returned(K);
      return r;
    }
  }
};
template <Call K, auto Fn>
constexpr auto kEntry = &Entry<K, Fn>::Run;

// The interfaces a test gave addresses (OmHostSetInterfaceAddress): while
// any is set, SIOCGIFHWADDR is answered from them, without the system.
struct Interface {
  char name[IFNAMSIZ];
  unsigned char mac[6];
};
// An empty name marks a free slot, so at most four interfaces can have addresses at once.
Interface gInterfaces[4];
// Turned on by a valid name, even when an address is being removed, and off again only by a null
// name. While it is on, an interface not listed gives ENODEV, whatever the machine has.
bool gFakeInterfaces = false;

int Ioctl(int fd, unsigned long request, void *arg) {
  // These go to the simulation whatever the descriptor is, so no MTD request reaches a real device
  // of the machine.
  if (request == MEMGETINFO || request == MEMERASE || request == MEMGETBADBLOCK) return sim::Ioctl(fd, request, arg);
  if (request == SIOCGIFHWADDR && gFakeInterfaces) {
    auto *req = static_cast<ifreq *>(arg);
    struct stat st {};
    // The descriptor is checked as the system would do it: a closed one fails with EBADF, and one
    // that is no socket with ENOTTY.
    if (::fstat(fd, &st) != 0) return -1;
    if (!S_ISSOCK(st.st_mode)) {
      errno = ENOTTY;
      return -1;
    }
    for (const Interface &i : gInterfaces) {
      // The comparison is bounded because the name in the request may fill its field without a
      // terminator.
      if (i.name[0] != '\0' && std::strncmp(i.name, req->ifr_name, IFNAMSIZ) == 0) {
        req->ifr_hwaddr.sa_family = 1;  // ARPHRD_ETHER
        std::memcpy(req->ifr_hwaddr.sa_data, i.mac, sizeof i.mac);
        return 0;
      }
    }
    errno = ENODEV;
    return -1;
  }
  return ::ioctl(fd, request, arg);
}

void (*gExit)(int) = nullptr;

void Exit(int status) {
  // std::exit does not return, so the null hook is never called.
  if (gExit == nullptr) std::exit(status);
  // A hook that returns is followed by _exit, which runs no exit handlers and flushes no streams.
  // A test that wants to go on must leave the hook another way.
  gExit(status);
  ::_exit(status);
}

// One call of this kind, however many reads fread makes to fill the buffer.
ssize_t ReadStdin(void *buf, std::size_t len) {
  const std::size_t n = std::fread(buf, 1, len, stdin);
  if (n == 0 && std::ferror(stdin)) {
    std::clearerr(stdin);
    return -1;
  }
  return static_cast<ssize_t>(n);
}

// The system's calls with the signatures of the table.
int FStat(int fd, struct stat *st) { return ::fstat(fd, st); }
int Fcntl(int fd, int cmd, struct flock *lock) { return ::fcntl(fd, cmd, lock); }
// Random bytes a test chose (OmHostSetRandom): given out, in order, before
// the system's, so that what is drawn from them can be predicted.
unsigned char gRandom[256];
std::size_t gRandomCount = 0, gRandomUsed = 0;
ssize_t GetRandom(void *buf, std::size_t len, unsigned flags) {
  if (gRandomUsed == gRandomCount) return ::getrandom(buf, len, flags);
  const std::size_t n = len < gRandomCount - gRandomUsed ? len : gRandomCount - gRandomUsed;
  std::memcpy(buf, gRandom + gRandomUsed, n);
  gRandomUsed += n;
  return static_cast<ssize_t>(n);
}
int Rand() { return std::rand(); }
void SRand(unsigned seed) { std::srand(seed); }
const char *GetEnv(const char *name) { return std::getenv(name); }
int ClockGetTime(clockid_t clock, struct timespec *ts) { return ::clock_gettime(clock, ts); }
// Brief waits (OmHostSetBriefWaits): with them off, a wait for another
// process's short hold returns at once, so that a test that holds that
// process still runs the waiting one to its bound without waiting.
bool gBriefWaits = true;
int NanoSleep(const struct timespec *want, struct timespec *left) {
  if (!gBriefWaits) return 0;
  return ::nanosleep(want, left);
}
uid_t GetEUid() { return ::geteuid(); }
pid_t GetPid() { return ::getpid(); }
int SigProcMask(int how, const sigset_t *set, sigset_t *old) { return ::sigprocmask(how, set, old); }
int SigTimedWait(const sigset_t *set, siginfo_t *info, const struct timespec *timeout) {
  return ::sigtimedwait(set, info, timeout);
}
void *Malloc(std::size_t size) { return std::malloc(size); }
void *Calloc(std::size_t count, std::size_t size) { return std::calloc(count, size); }
void *Realloc(void *p, std::size_t size) { return std::realloc(p, size); }
ssize_t PRead(int fd, void *buf, std::size_t len, off_t offset) {
  return ::pread(fd, buf, Allowed(Call::kPRead, len), offset);
}
ssize_t PWrite(int fd, const void *buf, std::size_t len, off_t offset) {
  return ::pwrite(fd, buf, Allowed(Call::kPWrite, len), offset);
}
ssize_t Read(int fd, void *buf, std::size_t len) { return sim::Read(fd, buf, Allowed(Call::kRead, len)); }
ssize_t Write(int fd, const void *buf, std::size_t len) { return sim::Write(fd, buf, Allowed(Call::kWrite, len)); }
ssize_t ReadInput(void *buf, std::size_t len) { return ReadStdin(buf, Allowed(Call::kReadInput, len)); }

// OMHOST_CALLS: words apart by spaces or commas, each one of
//   fail=KIND:NTH:TIMES:ERRNO   short=KIND:NTH:TIMES:MOST
//   stop=KIND:NTH[:after]       kill=KIND:NTH[:after]       count=PATH
// with KIND the number of OmHostCall. A word it cannot read is ignored.
void ReadEnvironment() {
  gArmed = Armed::kNo;
  const char *words = std::getenv("OMHOST_CALLS");
  if (words == nullptr) return;
  char word[320];
  while (*words != '\0') {
    std::size_t n = std::strcspn(words, " ,");
    if (n > 0 && n < sizeof word) {
      std::memcpy(word, words, n);
      word[n] = '\0';
      unsigned kind = 0;
      unsigned long nth = 0, times = 0, value = 0;
      char when[8] = "";
      if (std::strncmp(word, "count=", 6) == 0 && n - 6 < sizeof gCountPath) {
        std::memcpy(gCountPath, word + 6, n - 5);
        std::atexit([] {
          const int fd = ::open(gCountPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
          if (fd < 0) return;
          for (unsigned k = 0; k < kKinds; ++k) ::dprintf(fd, "%u %lu\n", k, gCalls[k]);
          ::close(fd);
        });
      } else if (std::sscanf(word, "fail=%u:%lu:%lu:%lu", &kind, &nth, &times, &value) == 4) {
        OmHostFailCall(static_cast<int>(kind), nth, times, static_cast<int>(value));
      } else if (std::sscanf(word, "short=%u:%lu:%lu:%lu", &kind, &nth, &times, &value) == 4) {
        OmHostShortCall(static_cast<int>(kind), nth, times, value);
      } else if (std::sscanf(word, "stop=%u:%lu:%7s", &kind, &nth, when) >= 2) {
        OmHostStopAt(static_cast<int>(kind), nth, std::strcmp(when, "after") == 0, OMHOST_AT_STOP);
      } else if (std::sscanf(word, "kill=%u:%lu:%7s", &kind, &nth, when) >= 2) {
        OmHostStopAt(static_cast<int>(kind), nth, std::strcmp(when, "after") == 0, OMHOST_AT_KILL);
      }
    }
    words += n;
    words += std::strspn(words, " ,");
  }
}
ssize_t WriteV(int fd, const struct iovec *iov, int count) { return ::writev(fd, iov, count); }
int LockF(int fd, int cmd, off_t length) { return ::lockf(fd, cmd, length); }
int FTruncate(int fd, off_t length) { return ::ftruncate(fd, length); }
int FUtimens(int fd, const struct timespec times[2]) { return ::futimens(fd, times); }
int FChmod(int fd, mode_t mode) { return ::fchmod(fd, mode); }
int ShmGet(key_t key, std::size_t size, int flags) { return ::shmget(key, size, flags); }
void *ShmAt(int id, const void *at, int flags) { return ::shmat(id, at, flags); }
int ShmCtl(int id, int cmd, struct shmid_ds *ds) { return ::shmctl(id, cmd, ds); }
int ShmDt(const void *at) { return ::shmdt(at); }
int Socket(int domain, int type, int protocol) { return ::socket(domain, type, protocol); }

}  // namespace
}  // namespace om::host

namespace om::platform {

using namespace om::host;

constinit const Syscalls kSyscalls = {
    .open = kEntry<Call::kOpen, host::Open>,
    .fopen = kEntry<Call::kFOpen, host::FOpen>,
    .unlink = kEntry<Call::kUnlink, host::Unlink>,
    .remove = kEntry<Call::kRemove, host::Remove>,
    .stat = kEntry<Call::kStat, host::Stat>,
    .lstat = kEntry<Call::kLStat, host::LStat>,
    .fstat = kEntry<Call::kFStat, host::FStat>,
    .mknod = kEntry<Call::kMknod, sim::MakeMtdNode>,
    .open_node = kEntry<Call::kOpenNode, sim::OpenMtdNode>,
    .ioctl = kEntry<Call::kIoctl, host::Ioctl>,
    .read = kEntry<Call::kRead, host::Read>,
    .write = kEntry<Call::kWrite, host::Write>,
    .writev = kEntry<Call::kWriteV, host::WriteV>,
    .pread = kEntry<Call::kPRead, host::PRead>,
    .pwrite = kEntry<Call::kPWrite, host::PWrite>,
    .lseek = kEntry<Call::kLSeek, sim::Seek>,
    .close = kEntry<Call::kClose, sim::Close>,
    .fcntl = kEntry<Call::kFcntl, host::Fcntl>,
    .lockf = kEntry<Call::kLockF, host::LockF>,
    .ftruncate = kEntry<Call::kFTruncate, host::FTruncate>,
    .futimens = kEntry<Call::kFUtimens, host::FUtimens>,
    .fsync = kEntry<Call::kFSync, host::Flush>,
    .fchmod = kEntry<Call::kFChmod, host::FChmod>,
    .link = kEntry<Call::kLink, host::LinkUnnamed>,
    .getrandom = kEntry<Call::kGetRandom, host::GetRandom>,
    .rand = kEntry<Call::kRand, host::Rand>,
    .srand = kEntry<Call::kSRand, host::SRand>,
    .shmget = kEntry<Call::kShmGet, host::ShmGet>,
    .shmat = kEntry<Call::kShmAt, host::ShmAt>,
    .shmctl = kEntry<Call::kShmCtl, host::ShmCtl>,
    .shmdt = kEntry<Call::kShmDt, host::ShmDt>,
    .socket = kEntry<Call::kSocket, host::Socket>,
    .getenv = kEntry<Call::kGetEnv, host::GetEnv>,
    .read_input = kEntry<Call::kReadInput, host::ReadInput>,
    .time = kEntry<Call::kTime, host::Time>,
    .gettimeofday = kEntry<Call::kGetTimeOfDay, host::GetTimeOfDay>,
    .clock_gettime = kEntry<Call::kClockGetTime, host::ClockGetTime>,
    .sleep = kEntry<Call::kSleep, host::Sleep>,
    .nanosleep = kEntry<Call::kNanoSleep, host::NanoSleep>,
    .geteuid = kEntry<Call::kGetEUid, host::GetEUid>,
    .sigprocmask = kEntry<Call::kSigProcMask, host::SigProcMask>,
    .sigtimedwait = kEntry<Call::kSigTimedWait, host::SigTimedWait>,
    .malloc = kEntry<Call::kMalloc, host::Malloc>,
    .calloc = kEntry<Call::kCalloc, host::Calloc>,
    .realloc = kEntry<Call::kRealloc, host::Realloc>,
    .exit = kEntry<Call::kExit, host::Exit>,
    .getpid = kEntry<Call::kGetPid, host::GetPid>,
    .held_open = kEntry<Call::kHeldOpen, proc::HeldOpen>,
};

}  // namespace om::platform

extern "C" {

int OmHostFailCall(int call, unsigned long nth, unsigned long times, int err) {
  if (call < 0 || call >= static_cast<int>(om::host::kKinds)) {
    errno = EINVAL;
    return -1;
  }
  om::host::Fault &f = om::host::gFaults[call];
  if (nth == 0 || times == 0) {
    f = {};
    return 0;
  }
  om::host::IsArmed();
  om::host::gArmed = om::host::Armed::kYes;
  const unsigned long made = om::host::gCalls[call];
  f.first = made + nth;
  f.last = f.first + times - 1 < f.first ? static_cast<unsigned long>(-1) : f.first + times - 1;
  f.err = err;
  f.most = 0;
  return 0;
}

int OmHostShortCall(int call, unsigned long nth, unsigned long times, size_t most) {
  using om::platform::Call;
  const Call kinds[] = {Call::kRead, Call::kWrite, Call::kPRead, Call::kPWrite, Call::kReadInput};
  bool transfer = false;
  for (Call k : kinds) transfer = transfer || call == static_cast<int>(k);
  if (!transfer) {
    errno = EINVAL;
    return -1;
  }
  if (OmHostFailCall(call, nth, times, 0) != 0) return -1;
  om::host::gFaults[call].most = most;
  return 0;
}

int OmHostStopAt(int call, unsigned long nth, int after, int action) {
  if (call < 0 || call >= static_cast<int>(om::host::kKinds) ||
      (action != OMHOST_AT_STOP && action != OMHOST_AT_KILL)) {
    errno = EINVAL;
    return -1;
  }
  om::host::IsArmed();
  om::host::StopPoint &s = om::host::gStops[call];
  if (nth == 0) {
    s = {};
    return 0;
  }
  om::host::gArmed = om::host::Armed::kYes;
  s.at = om::host::gCalls[call] + nth;
  s.after = after != 0;
  s.action = action;
  return 0;
}

void OmHostClearCallFaults(void) {
  for (om::host::Fault &f : om::host::gFaults) f = {};
  for (om::host::StopPoint &s : om::host::gStops) s = {};
  om::host::IsArmed();
  om::host::gArmed = om::host::Armed::kNo;
}

unsigned long OmHostCallCount(int call) {
  if (call < 0 || call >= static_cast<int>(om::host::kKinds)) return 0;
  return om::host::gCalls[call];
}

// Null brings back the ordinary std::exit.
void OmHostSetExit(void (*exit_fn)(int status)) { om::host::gExit = exit_fn; }

void OmHostSetBriefWaits(int wait) { om::host::gBriefWaits = wait != 0; }

int OmHostSetRandom(const unsigned char *bytes, size_t count) {
  if (count > sizeof om::host::gRandom || (bytes == nullptr && count > 0)) {
    errno = EINVAL;
    return -1;
  }
  if (count > 0) std::memcpy(om::host::gRandom, bytes, count);
  om::host::gRandomCount = count;
  om::host::gRandomUsed = 0;
  return 0;
}

// A null name forgets all the addresses, a null mac removes the one named, and otherwise the
// address is added or changed.
int OmHostSetInterfaceAddress(const char *name, const unsigned char *mac) {
  using om::host::gInterfaces;
  if (name == nullptr) {
    for (auto &i : gInterfaces) i = {};
    om::host::gFakeInterfaces = false;
    return 0;
  }
  if (name[0] == '\0' || std::strlen(name) >= IFNAMSIZ) {
    errno = EINVAL;
    return -1;
  }
  om::host::gFakeInterfaces = true;
  // Names already listed are looked for first, so no name takes two slots and an address can be
  // changed even when the table is full.
  for (auto &i : gInterfaces) {
    if (std::strcmp(i.name, name) == 0) {
      if (mac == nullptr)
        i = {};
      else
        std::memcpy(i.mac, mac, sizeof i.mac);
      return 0;
    }
  }
  // Removing a name that is not listed counts as success.
  if (mac == nullptr) return 0;
  for (auto &i : gInterfaces) {
    if (i.name[0] == '\0') {
      std::memcpy(i.name, name, std::strlen(name) + 1);
      std::memcpy(i.mac, mac, sizeof i.mac);
      return 0;
    }
  }
  // Reached when a new name finds all the slots taken.
  errno = ENOSPC;
  return -1;
}

}  // extern "C"
