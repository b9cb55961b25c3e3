// One measured operation of the cost benchmarks, runnable two ways: as a
// Google Benchmark loop (wall time), or once between callgrind's collection
// toggles ("--shot NAME"), so that its instructions can be counted exactly.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace bench {

struct Case {
  std::string name;                 // "<figure>/<implementation>", e.g. "form.query10/omcgi"
  std::function<void()> setup;      // inputs, files, sandbox: not measured
  std::function<void()> prepare;    // before every run, not measured; may be empty
  std::function<void()> run;        // the measured operation, one shot
  std::function<void()> teardown;   // may be empty
  std::function<std::string()> report;  // extra figures after a shot, e.g. flash operations
};

// Registers a case; used by the static registrars of the case files.
int Add(Case c);
std::vector<Case> &Cases();

}  // namespace bench
