// Test helpers: capture what a call writes to standard output and standard
// error, in this process or in a forked child.
#pragma once

#include <functional>
#include <string>

namespace omtest {

struct Output {
  std::string out;  // standard output
  std::string err;  // standard error
  int status = 0;   // RunInChild: exit status (128 + signal when killed)
};

// Runs `fn` here with fds 1 and 2 redirected; stdio buffers are flushed.
Output Capture(const std::function<void()> &fn);

// Runs `fn` in a forked child with fds 1 and 2 redirected and, if given,
// `stdin_data` on fd 0; the child exits with fn's result.
Output RunInChild(const std::function<int()> &fn, const std::string &stdin_data = {});

std::string ReadFile(const std::string &path);
void WriteFile(const std::string &path, const std::string &data);
bool Exists(const std::string &path);
// Sets the file's last change (and access) to `seconds` since the epoch;
// false when that fails.
bool SetChanged(const std::string &path, long long seconds);

}  // namespace omtest
