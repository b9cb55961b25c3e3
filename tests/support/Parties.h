// Parties: operations run in child processes of their own, each of which a
// test may hold at a chosen system call (OmHostStopAt) while others run,
// then release or kill. Every wait has a bound that fails the test; nothing
// depends on how fast the machine is.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <functional>
#include <string>
#include <sys/types.h>

#include "OmCgiHost.h"

namespace omtest {

// Calls by kind, in the order of enum OmHostCall.
using CallCounts = std::array<unsigned long, OMHOST_CALL_COUNT>;

// Where a party stops or is killed: the nth call of a kind, counted from
// the start of its operation, before the call is made or after it returned.
struct StopAt {
  int call = -1;  // -1: runs through
  unsigned long nth = 0;
  bool after = false;
  int action = OMHOST_AT_STOP;
};
std::string Describe(const StopAt &at);

// How a party ended.
struct PartyEnd {
  bool finished = false;  // the operation returned
  int result = 0;         // its value
  int err = 0;            // errno as it returned
  int signal = 0;         // the signal that ended the process, 0 if none
  int status = -1;        // exit status otherwise
};

class Party {
 public:
  // Forks; the child sets `at`, runs `op` and hands back its result and
  // errno, then ends with _exit. `op` runs in the child only.
  Party(std::function<int()> op, StopAt at = {});
  ~Party();  // kills and reaps a party still running
  Party(const Party &) = delete;
  Party &operator=(const Party &) = delete;

  // Waits until the party is held at its stop point (true) or has ended
  // without reaching it (false). A party neither stopped nor ended within
  // `bound` fails the test and is killed.
  bool WaitStopped(std::chrono::milliseconds bound = std::chrono::seconds(20));
  void Release();  // SIGCONT to a held party
  void Kill();     // SIGKILL, then reaped
  // Waits for the end; a party still running after `bound` fails the test
  // and is killed.
  PartyEnd Join(std::chrono::milliseconds bound = std::chrono::seconds(20));
  pid_t pid() const { return pid_; }

 private:
  bool Reap(int options, int *status);
  pid_t pid_ = -1;
  int pipe_ = -1;
  bool ended_ = false;
  PartyEnd end_;
  int status_ = 0;
};

// Runs `op` once in a child and returns the calls it made, by kind.
CallCounts CountCalls(const std::function<int()> &op);

// The OMHOST_CALLS word for a stop point, for a party that execs a program.
std::string StopWord(const StopAt &at);

}  // namespace omtest
