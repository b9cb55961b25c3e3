/*
 * Runs an operation in a forked child, a party, that can be stopped or killed at a chosen call,
 * and brings its result, errno and call counts back over a pipe. Fork arms the stop and runs the
 * operation; Party polls the child through Reap, while CountCalls runs it without a stop and waits
 * for its counts. A stopped party needs Release before Join, which looks for ends alone and kills
 * at its bound. Once ended_ is set the pid is not signalled or waited for again, as the system may
 * reuse it.
 */
#include "support/Parties.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace omtest {
namespace {

// Crosses the pipe as raw bytes, so it must stay plain data without pointers. Reap reads it only
// after the child has ended, so it must also fit in the pipe's buffer, or the child would block
// while writing.
struct Report {
  int result;
  int err;
  CallCounts counts;
};

// False also at end of file, which is how a party that died before reporting shows.
bool ReadAll(int fd, void *buf, std::size_t len) {
  auto *p = static_cast<char *>(buf);
  while (len > 0) {
    const ssize_t n = ::read(fd, p, len);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    len -= static_cast<std::size_t>(n);
  }
  return true;
}

void WriteAll(int fd, const void *buf, std::size_t len) {
  const auto *p = static_cast<const char *>(buf);
  while (len > 0) {
    const ssize_t n = ::write(fd, p, len);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    p += n;
    len -= static_cast<std::size_t>(n);
  }
}

#ifdef OMCGI_COVERAGE
// A coverage build counts what a party ran only when the party writes its
// counters before _exit.
extern "C" void __gcov_dump(void);
#endif

pid_t Fork(const std::function<int()> &op, const StopAt &at, int *read_end) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return -1;
  // Flushed first, or text still in the parent's stdio buffers could be written a second time by
  // the child.
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    OmHostClearCallFaults();
    if (at.call >= 0) OmHostStopAt(at.call, at.nth, at.after, at.action);
    // Counts may carry over from the parent, so only the difference belongs to op: 40 before and
    // 43 after give 3.
    CallCounts from{};
    for (int k = 0; k < OMHOST_CALL_COUNT; ++k) from[k] = OmHostCallCount(k);
    Report r{};
    r.result = op();
    // Taken right after op, before the flush and the write below can change it.
    r.err = errno;
    for (int k = 0; k < OMHOST_CALL_COUNT; ++k) r.counts[k] = OmHostCallCount(k) - from[k];
    std::fflush(nullptr);
    WriteAll(fds[1], &r, sizeof r);
#ifdef OMCGI_COVERAGE
    __gcov_dump();
#endif
    ::_exit(0);
  }
  ::close(fds[1]);
  if (pid < 0) {
    ::close(fds[0]);
    return -1;
  }
  *read_end = fds[0];
  return pid;
}

constexpr auto kPoll = std::chrono::milliseconds(1);

}  // namespace

std::string Describe(const StopAt &at) {
  if (at.call < 0) return "no stop";
  return std::string(at.action == OMHOST_AT_KILL ? "kill " : "stop ") + (at.after ? "after" : "before") +
         " call " + std::to_string(at.nth) + " of kind " + std::to_string(at.call);
}

// For kind 3, the second call and a stop after it, the word is stop=3:2:after.
std::string StopWord(const StopAt &at) {
  if (at.call < 0) return "";
  return std::string(at.action == OMHOST_AT_KILL ? "kill=" : "stop=") + std::to_string(at.call) + ":" +
         std::to_string(at.nth) + (at.after ? ":after" : "");
}

Party::Party(std::function<int()> op, StopAt at) {
  pid_ = Fork(op, at, &pipe_);
  if (pid_ < 0) ADD_FAILURE() << "fork: " << std::strerror(errno);
}

Party::~Party() {
  if (pid_ > 0 && !ended_) Kill();
  if (pipe_ >= 0) ::close(pipe_);
}

bool Party::Reap(int options, int *status) {
  siginfo_t info{};
  if (::waitid(P_PID, static_cast<id_t>(pid_), &info, options | WNOHANG) != 0) return false;
  // With WNOHANG waitid returns 0 even when nothing has changed; the zeroed si_pid tells that case
  // apart.
  if (info.si_pid == 0) return false;
  if (info.si_code == CLD_STOPPED) {
    *status = -1;
    return true;
  }
  // A signal is given as -signal - 2, clear of the -1 for a stop: signal 9 gives -11.
  ended_ = true;
  *status = info.si_code == CLD_EXITED ? info.si_status : -info.si_status - 2;
  if (info.si_code == CLD_EXITED) {
    end_.status = info.si_status;
    Report r{};
    if (ReadAll(pipe_, &r, sizeof r)) {
      end_.finished = true;
      end_.result = r.result;
      end_.err = r.err;
    }
  } else {
    end_.signal = info.si_status;
  }
  return true;
}

bool Party::WaitStopped(std::chrono::milliseconds bound) {
  if (pid_ < 0 || ended_) return false;
  const auto until = std::chrono::steady_clock::now() + bound;
  int status = 0;
  while (std::chrono::steady_clock::now() < until) {
    // Reap is true for a stop and for an end, so ended_ decides which it was.
    if (Reap(WSTOPPED | WEXITED, &status)) return !ended_;
    std::this_thread::sleep_for(kPoll);
  }
  ADD_FAILURE() << "party " << pid_ << " neither stopped nor ended in " << bound.count() << " ms";
  Kill();
  return false;
}

void Party::Release() {
  if (pid_ > 0 && !ended_) ::kill(pid_, SIGCONT);
}

void Party::Kill() {
  if (pid_ <= 0 || ended_) return;
  ::kill(pid_, SIGKILL);
  ::kill(pid_, SIGCONT);
  int status = 0;
  ::waitpid(pid_, &status, 0);
  ended_ = true;
  end_.signal = SIGKILL;
}

PartyEnd Party::Join(std::chrono::milliseconds bound) {
  if (pid_ < 0) return end_;
  const auto until = std::chrono::steady_clock::now() + bound;
  int status = 0;
  while (!ended_ && std::chrono::steady_clock::now() < until) {
    if (Reap(WEXITED, &status)) break;
    std::this_thread::sleep_for(kPoll);
  }
  if (!ended_) {
    ADD_FAILURE() << "party " << pid_ << " still running after " << bound.count() << " ms";
    Kill();
  }
  return end_;
}

CallCounts CountCalls(const std::function<int()> &op) {
  int fd = -1;
  const pid_t pid = Fork(op, {}, &fd);
  CallCounts none{};
  if (pid < 0) {
    ADD_FAILURE() << "fork: " << std::strerror(errno);
    return none;
  }
  Report r{};
  // Blocks until the report is in or the child's end closes the pipe, so there is no time bound
  // here.
  const bool got = ReadAll(fd, &r, sizeof r);
  ::close(fd);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!got) {
    ADD_FAILURE() << "the counted operation did not return";
    return none;
  }
  return r.counts;
}

}  // namespace omtest
