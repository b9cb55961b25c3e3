// Process swarms for the stress tests: children released at once through a
// gate, bounded by a deadline, each leaving a text report for the parent.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace stress {

// The time each swarm runs: OMCGI_STRESS_SECONDS, 4 by default.
std::chrono::steady_clock::duration Budget();
// Nanoseconds on the system-wide monotonic clock (comparable across processes).
long long MonoNanos();

struct Child {
  int status = -1;     // exit status, 128 + signal when killed
  std::string report;  // what the child wrote to its report stream
};

// Forks `count` children that wait at a gate and start together; child i
// runs body(i, report) with stdout sent to /dev/null and exits with its
// result. Returns when all have ended.
std::vector<Child> Swarm(int count, const std::function<int(int i, std::string &report)> &body);

// One line of figures, for the log and the test's XML record.
void Figures(const std::string &line);

}  // namespace stress
