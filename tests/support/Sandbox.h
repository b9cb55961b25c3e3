// A fresh sandbox root per test: the library's absolute paths resolve under
// it, so tests never touch the machine's /tmp, /etc or /var.
#pragma once

#include <gtest/gtest.h>
#include <string>

namespace omtest {

class Sandbox {
 public:
  Sandbox();
  ~Sandbox();
  Sandbox(const Sandbox &) = delete;
  Sandbox &operator=(const Sandbox &) = delete;

  const std::string &root() const { return root_; }
  // The real location of a library path such as "/tmp/scfgdndf".
  std::string Path(const std::string &abs) const { return root_ + abs; }

 private:
  std::string root_;
};

// Base fixture: a sandbox and a real clock for every test.
class SandboxTest : public ::testing::Test {
 protected:
  Sandbox sandbox_;
  std::string P(const std::string &abs) const { return sandbox_.Path(abs); }
};

}  // namespace omtest
