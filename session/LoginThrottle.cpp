// Failed logins, counted per client address and overall, in one small
// file of the device, so that guessing a password gets slower with every
// wrong guess without the administrator ever being locked out.
//
// The file holds a fixed table (no more than kEntries addresses) and is
// never longer than that. It lives beside the session slots, where any
// local user may have planted something: it is opened without following a
// link and used only when it is a regular file of this user with one name
// and no access for others. OmLoginThrottleBegin holds it locked until
// OmLoginThrottleEnd, so that logins sent at once are judged one after the
// other and each sees the failures of those before it.
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "OmCgi.h"
#include "common/SafeOpen.h"
#include "platform/Fd.h"
#include "platform/Platform.h"

namespace om::session {
namespace {

constexpr const char *kPath = "/var/log/omlogins";
constexpr char kMagic[4] = {'O', 'M', 'L', 'T'};
constexpr int kEntries = 31;
constexpr std::size_t kAddressMax = 48;  // an IPv6 text and its terminator
// Failures older than this are forgotten, for an address and overall.
constexpr long long kForget = 900;
// Wrong guesses an address has before its delay starts, and its longest
// delay between guesses.
constexpr unsigned kFreeGuesses = 3;
constexpr long long kLongestDelay = 60;
// The delay between any two guesses once many failed overall: small, so
// that a flood from many addresses slows the administrator down by a few
// seconds at most and never locks them out.
constexpr long long kOverallDelay[][2] = {{200, 4}, {50, 2}, {10, 1}};

struct Entry {
  char address[kAddressMax];
  std::uint32_t failures;
  std::uint32_t unused;
  std::int64_t last;  // time of the last failure
};

struct Table {
  char magic[4];
  std::uint32_t failures;
  std::int64_t last;
  Entry entries[kEntries];
};
static_assert(sizeof(Table) == 16 + kEntries * 64, "the file's layout has no padding");

// The login between Begin and End: the file, its table and the caller's row.
struct Held {
  Fd fd;
  Table table;
  int row;       // the caller's entry, or -1
  bool resized;  // the file was not exactly one table long
  char address[kAddressMax];
};
Held gHeld{};

bool Usable(const struct stat &st) {
  return S_ISREG(st.st_mode) && st.st_uid == platform::GetEUid() && st.st_nlink == 1 &&
         (st.st_mode & 077) == 0;
}

// What is left of `delay` after the failure at `last`; a clock set back
// never makes it longer.
long long Remaining(long long delay, long long last, long long now) {
  const long long left = delay - (now - last);
  return left <= 0 ? 0 : left > delay ? delay : left;
}

// 1, 2, 4 ... seconds after the free guesses, at most kLongestDelay.
long long AddressDelay(const Entry &e, long long now) {
  if (e.failures < kFreeGuesses || now - e.last > kForget) return 0;
  const unsigned over = e.failures - kFreeGuesses;
  const long long delay = over >= 6 ? kLongestDelay : (1LL << over);
  return Remaining(delay < kLongestDelay ? delay : kLongestDelay, e.last, now);
}

long long OverallDelay(const Table &t, long long now) {
  if (now - t.last > kForget) return 0;
  for (const auto &step : kOverallDelay)
    if (t.failures >= static_cast<std::uint64_t>(step[0])) return Remaining(step[1], t.last, now);
  return 0;
}

int FindRow(const Table &t, const char *address) {
  for (int i = 0; i < kEntries; ++i)
    if (t.entries[i].failures != 0 && std::strncmp(t.entries[i].address, address, kAddressMax) == 0) return i;
  return -1;
}

// A free row, else the one whose last failure is the oldest.
int ReuseRow(const Table &t) {
  int oldest = 0;
  for (int i = 0; i < kEntries; ++i) {
    if (t.entries[i].failures == 0) return i;
    if (t.entries[i].last < t.entries[oldest].last) oldest = i;
  }
  return oldest;
}

bool PutTable(int fd, const Table &t) {
  const char *bytes = reinterpret_cast<const char *>(&t);
  std::size_t done = 0;
  while (done < sizeof t) {
    const ssize_t n = platform::PWrite(fd, bytes + done, sizeof t - done, static_cast<off_t>(done));
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

void Release() {
  gHeld.fd.Reset();  // the lock goes with the descriptor
  gHeld.row = -1;
}

}  // namespace
}  // namespace om::session

using namespace om;
using namespace om::session;

extern "C" int OmLoginThrottleBegin(const char *address) {
  if (address == nullptr) address = "";
  Release();
  std::memset(&gHeld.table, 0, sizeof gHeld.table);
  std::memset(gHeld.address, 0, sizeof gHeld.address);
  std::strncpy(gHeld.address, address, sizeof gHeld.address - 1);
  struct stat st {};
  OpenStep step;
  Fd fd = OpenChecked(
      kPath, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600, st,
      [](int, const struct stat &s) { return Usable(s); }, EPERM, step);
  if (!fd.ok()) return -1;
  if (platform::LockF(fd.get(), F_LOCK, 0) != 0) return -1;
  const ssize_t n = platform::PRead(fd.get(), &gHeld.table, sizeof gHeld.table, 0);
  if (n < 0) return -1;
  // A new, cut or foreign file counts as no failures; End rewrites it.
  if (static_cast<std::size_t>(n) != sizeof gHeld.table ||
      std::memcmp(gHeld.table.magic, kMagic, sizeof kMagic) != 0)
    std::memset(&gHeld.table, 0, sizeof gHeld.table);
  gHeld.resized = st.st_size != static_cast<off_t>(sizeof gHeld.table);
  gHeld.row = FindRow(gHeld.table, gHeld.address);
  const long long now = platform::Now();
  long long wait = OverallDelay(gHeld.table, now);
  if (gHeld.row >= 0) {
    const long long own = AddressDelay(gHeld.table.entries[gHeld.row], now);
    if (own > wait) wait = own;
  }
  if (wait > 0) {
    // Nothing is tried: the caller answers without looking at the password.
    fd.Reset();
    gHeld.row = -1;
    return static_cast<int>(wait);
  }
  gHeld.fd = std::move(fd);
  return 0;
}

extern "C" int OmLoginThrottleEnd(int accepted) {
  if (!gHeld.fd.ok()) {
    errno = EBADF;
    return -1;
  }
  Table &t = gHeld.table;
  if (accepted < 0) {
    // A login that proves nothing (an account without a password) neither
    // clears the address's failures nor adds to them.
    Release();
    return 0;
  }
  if (accepted) {
    // The usual login: no failure of this address stored, nothing to write.
    if (gHeld.row < 0) {
      Release();
      return 0;
    }
    std::memset(&t.entries[gHeld.row], 0, sizeof t.entries[gHeld.row]);
  } else {
    const long long now = platform::Now();
    if (now - t.last > kForget) t.failures = 0;
    if (t.failures != UINT32_MAX) ++t.failures;
    t.last = now;
    int row = gHeld.row;
    if (row < 0) {
      row = ReuseRow(t);
      std::memset(&t.entries[row], 0, sizeof t.entries[row]);
      std::memcpy(t.entries[row].address, gHeld.address, sizeof gHeld.address);
    } else if (now - t.entries[row].last > kForget) {
      t.entries[row].failures = 0;
    }
    if (t.entries[row].failures != UINT32_MAX) ++t.entries[row].failures;
    t.entries[row].last = now;
  }
  std::memcpy(t.magic, kMagic, sizeof kMagic);
  // A file of another length is cut first: what a failure leaves is then
  // the old table or the new one, never a longer file.
  bool ok = !gHeld.resized || platform::FTruncate(gHeld.fd.get(), sizeof t) == 0;
  ok = ok && PutTable(gHeld.fd.get(), t);
  const int saved = errno;
  const bool closed = gHeld.fd.Reset() == 0;
  gHeld.row = -1;
  if (!ok) errno = saved;
  return ok && closed ? 0 : -1;
}
