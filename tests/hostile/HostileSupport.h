// Shared by the hostile-input tests: every call that might hang or crash
// runs in a forked child under an alarm, so a hang shows as SIGALRM.
#pragma once

#include <csignal>
#include <functional>
#include <string>

#include "support/Capture.h"

namespace hostile {

inline constexpr int kHang = 128 + SIGALRM;

// RunInChild with an alarm of `seconds` in the child.
omtest::Output Bounded(unsigned seconds, const std::function<int()> &fn, const std::string &stdin_data = {});

// The environment of one CGI request; unset variables are std::nullopt-like
// (a name with the value "\x01" is removed).
struct Env {
  const char *name;
  std::string value;
};
void SetRequest(std::initializer_list<Env> vars);

}  // namespace hostile
