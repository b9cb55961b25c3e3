/*
 * Creates a uniquely named directory, makes it the host library's root, and removes the whole tree
 * at the end, ignoring errors.
 */
#include "support/Sandbox.h"

#include <cstdlib>
#include <filesystem>

#include "OmCgiHost.h"

namespace omtest {

Sandbox::Sandbox() {
  char tmpl[] = "/tmp/omcgi-test-XXXXXX";
  const char *dir = mkdtemp(tmpl);
  if (dir == nullptr) abort();
  root_ = dir;
  if (OmHostSetRoot(root_.c_str()) != 0) abort();
  OmHostSetClock(0, 0);
}

Sandbox::~Sandbox() {
  std::error_code ec;
  std::filesystem::remove_all(root_, ec);
}

}  // namespace omtest
