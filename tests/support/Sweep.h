// The fault sweep: an operation run once to count its calls by kind, then
// again once for every fault it can meet, one at a time: every occurrence
// of every kind failed with each errno the kernel can return there, each
// transfer cut short, and the process killed at each occurrence. The test
// lays the old state before each run and checks, from the parent, what the
// operation reported and what it left.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "support/Parties.h"

namespace omtest {

struct Fault {
  int call = -1;
  unsigned long nth = 0;  // the occurrence, counted from the operation's start
  int err = 0;            // the errno injected; 0 for a short transfer or a kill
  bool short_transfer = false;  // the transfer moves half of what was asked, at most
  bool kill = false;            // the process is killed before the call
};
std::string Describe(const Fault &f);

// The errnos the kernel can return from a call of kind `call`, EINTR
// included where the call can be interrupted.
const std::vector<int> &ErrnosOf(int call);

// The occurrences of `count` calls a sweep tries: all up to `cap`, else the
// first, the last and evenly spread ones between, `cap` in all.
std::vector<unsigned long> Occurrences(unsigned long count, unsigned long cap);

// Every fault the counted calls can meet, occurrences sampled at `cap`.
// Kinds that have no failure to report (rand, srand, sleep, geteuid,
// exit) are left out; `skip` lists more kinds to leave out.
std::vector<Fault> FaultsOf(const CallCounts &counts, unsigned long cap = 64, const std::vector<int> &skip = {});

// Runs `op` in a party of its own with the fault set; the party's end.
PartyEnd RunWith(const Fault &f, const std::function<int()> &op);

// What a sweep tried, for the test's report.
struct SweepFigures {
  unsigned long runs = 0, errnos = 0, shorts = 0, kills = 0;
  void Add(const Fault &f);
  std::string Line(const char *name) const;
};

}  // namespace omtest
