/*
 * Turns a count of calls into a list of single faults and runs an operation under one of them. A
 * sweep passes the counts from a clean run to FaultsOf, which picks occurrences and pairs each
 * with the errnos of its kind, a cut transfer where the kind moves data, and a kill. RunWith then
 * sets one fault inside a forked party and returns how that party ended. The caller restores the
 * old state before each run and judges the outcome itself.
 */
#include "support/Sweep.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>

namespace omtest {

// The kill flag is tested first, then the short transfer, and err counts only when both are false;
// RunWith and SweepFigures::Add decide in the same order, so text, run and tally agree.
std::string Describe(const Fault &f) {
  std::string s = "kind " + std::to_string(f.call) + " call " + std::to_string(f.nth) + ": ";
  if (f.kill) return s + "killed before it";
  if (f.short_transfer) return s + "short transfer";
  return s + std::strerror(f.err);
}

// The reference stays valid for the life of the process, since both tables are function statics. A
// kind with no row gives an empty list, as does a number out of range.
const std::vector<int> &ErrnosOf(int call) {
  static const std::vector<int> kNone;
  static const std::vector<std::vector<int>> kTable = [] {
    std::vector<std::vector<int>> t(OMHOST_CALL_COUNT);
    t[OMHOST_CALL_OPEN] = {EACCES, EIO, ENOMEM, EMFILE, ENOSPC, EINTR};
    t[OMHOST_CALL_FOPEN] = {EACCES, EIO, ENOMEM, EMFILE, ENOSPC};
    t[OMHOST_CALL_UNLINK] = {EACCES, EBUSY, EIO, EPERM};
    t[OMHOST_CALL_REMOVE] = {EACCES, EBUSY, EIO, EPERM};
    t[OMHOST_CALL_STAT] = {EACCES, EIO, ENOMEM};
    t[OMHOST_CALL_LSTAT] = {EACCES, EIO, ENOMEM};
    t[OMHOST_CALL_FSTAT] = {EIO, ENOMEM, EOVERFLOW};
    t[OMHOST_CALL_MKNOD] = {EACCES, EIO, ENOSPC, EPERM};
    t[OMHOST_CALL_OPEN_NODE] = {EACCES, EIO, ENODEV, ENXIO, EINTR};
    t[OMHOST_CALL_IOCTL] = {EIO, EINVAL, EINTR};
    t[OMHOST_CALL_READ] = {EIO, EAGAIN, EINTR};
    t[OMHOST_CALL_WRITE] = {EIO, ENOSPC, EFBIG, EAGAIN, EINTR};
    t[OMHOST_CALL_WRITEV] = {EIO, ENOSPC, EAGAIN, EINTR};
    t[OMHOST_CALL_PREAD] = {EIO, EINTR};
    t[OMHOST_CALL_PWRITE] = {EIO, ENOSPC, EFBIG, EINTR};
    t[OMHOST_CALL_LSEEK] = {EINVAL, EOVERFLOW};
    t[OMHOST_CALL_CLOSE] = {EIO, EINTR};
    t[OMHOST_CALL_FCNTL] = {EACCES, EAGAIN, EDEADLK, ENOLCK, EINTR};
    t[OMHOST_CALL_LOCKF] = {EAGAIN, EDEADLK, ENOLCK, EINTR};
    t[OMHOST_CALL_FTRUNCATE] = {EIO, EFBIG, EPERM, EINTR};
    t[OMHOST_CALL_FUTIMENS] = {EIO, EPERM};
    t[OMHOST_CALL_FSYNC] = {EIO, ENOSPC};
    t[OMHOST_CALL_FCHMOD] = {EIO, EPERM};
    t[OMHOST_CALL_LINK] = {EACCES, EIO, EMLINK, ENOSPC};
    t[OMHOST_CALL_GETRANDOM] = {EAGAIN, EINTR, ENOSYS};
    t[OMHOST_CALL_SHMGET] = {EACCES, ENOMEM, ENOSPC};
    t[OMHOST_CALL_SHMAT] = {EACCES, EINVAL, ENOMEM};
    t[OMHOST_CALL_SHMCTL] = {EACCES, EINVAL, EPERM};
    t[OMHOST_CALL_SHMDT] = {EINVAL};
    t[OMHOST_CALL_SOCKET] = {EACCES, EMFILE, ENOMEM};
    t[OMHOST_CALL_GETENV] = {ENOENT};  // an unset variable
    t[OMHOST_CALL_READ_INPUT] = {EIO, EINTR};
    t[OMHOST_CALL_TIME] = {EFAULT};
    t[OMHOST_CALL_GETTIMEOFDAY] = {EFAULT};
    t[OMHOST_CALL_CLOCK_GETTIME] = {EINVAL};
    t[OMHOST_CALL_NANOSLEEP] = {EINTR};
    t[OMHOST_CALL_SIGPROCMASK] = {EINVAL};
    t[OMHOST_CALL_SIGTIMEDWAIT] = {EAGAIN, EINTR};
    t[OMHOST_CALL_MALLOC] = {ENOMEM};
    t[OMHOST_CALL_CALLOC] = {ENOMEM};
    t[OMHOST_CALL_REALLOC] = {ENOMEM};
    return t;
  }();
  if (call < 0 || call >= OMHOST_CALL_COUNT) return kNone;
  return kTable[static_cast<std::size_t>(call)];
}

std::vector<unsigned long> Occurrences(unsigned long count, unsigned long cap) {
  std::vector<unsigned long> out;
  if (count == 0) return out;
  // The spacing below divides by cap - 1, so a cap of 1 would divide by zero.
  if (cap < 2) cap = 2;
  if (count <= cap) {
    for (unsigned long n = 1; n <= count; ++n) out.push_back(n);
    return out;
  }
  std::set<unsigned long> picked;
  // With count 100 and cap 3 this picks 1, 1 + 99 / 2 = 50 and 1 + 198 / 2 = 100. As count exceeds
  // cap here, the step is at least 1 and no two picks coincide.
  for (unsigned long i = 0; i < cap; ++i) picked.insert(1 + i * (count - 1) / (cap - 1));
  return {picked.begin(), picked.end()};
}

namespace {
bool Transfers(int call) {
  return call == OMHOST_CALL_READ || call == OMHOST_CALL_WRITE || call == OMHOST_CALL_PREAD ||
         call == OMHOST_CALL_PWRITE || call == OMHOST_CALL_READ_INPUT;
}
bool Silent(int call) {
  return call == OMHOST_CALL_RAND || call == OMHOST_CALL_SRAND || call == OMHOST_CALL_SLEEP ||
         call == OMHOST_CALL_GETEUID || call == OMHOST_CALL_EXIT;
}
}  // namespace

std::vector<Fault> FaultsOf(const CallCounts &counts, unsigned long cap, const std::vector<int> &skip) {
  std::vector<Fault> out;
  for (int k = 0; k < OMHOST_CALL_COUNT; ++k) {
    // A skipped kind loses its kills too, not just its errnos.
    if (counts[k] == 0 || std::find(skip.begin(), skip.end(), k) != skip.end()) continue;
    for (unsigned long n : Occurrences(counts[k], cap)) {
      if (!Silent(k)) {
        for (int e : ErrnosOf(k)) out.push_back({k, n, e, false, false});
        if (Transfers(k)) out.push_back({k, n, 0, true, false});
      }
      // Outside the Silent test, so even rand or sleep gets a kill at each picked occurrence.
      out.push_back({k, n, 0, false, true});
    }
  }
  return out;
}

// A default Fault serves as the clean run in the image sweep: it reaches OmHostFailCall with call
// -1 and nth 0, which must leave the operation undisturbed.
PartyEnd RunWith(const Fault &f, const std::function<int()> &op) {
  StopAt at;
  if (f.kill) at = {f.call, f.nth, false, OMHOST_AT_KILL};
  Party p(
      [&f, &op] {
        // Set in the child, so the parent's own calls, such as laying the next state, do not meet
        // the fault.
        if (f.short_transfer)
          OmHostShortCall(f.call, f.nth, 1, 1);
        else if (!f.kill)
          OmHostFailCall(f.call, f.nth, 1, f.err);
        return op();
      },
      at);
  return p.Join();
}

// Each run lands in exactly one class, so runs equals errnos + shorts + kills.
void SweepFigures::Add(const Fault &f) {
  ++runs;
  if (f.kill)
    ++kills;
  else if (f.short_transfer)
    ++shorts;
  else
    ++errnos;
}

std::string SweepFigures::Line(const char *name) const {
  return std::string(name) + ": " + std::to_string(runs) + " runs: " + std::to_string(errnos) +
         " failed calls, " + std::to_string(shorts) + " short transfers, " + std::to_string(kills) + " kills";
}

}  // namespace omtest
