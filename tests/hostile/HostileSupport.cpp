/*
 * Runs a test body in a child process under a time limit, and sets up the environment of a CGI
 * request for it.
 */
#include "hostile/HostileSupport.h"

#include <cstdlib>
#include <unistd.h>

namespace hostile {

omtest::Output Bounded(unsigned seconds, const std::function<int()> &fn, const std::string &stdin_data) {
  return omtest::RunInChild(
      [&] {
        // Set inside the child, so the signal ends only the child and the test program lives on to
        // report it.
        alarm(seconds);
        return fn();
      },
      stdin_data);
}

void SetRequest(std::initializer_list<Env> vars) {
  // Cleared first, so that a variable the request leaves out is not inherited from the caller's
  // environment.
  for (const char *name : {"REQUEST_METHOD", "QUERY_STRING", "CONTENT_TYPE", "CONTENT_LENGTH"}) unsetenv(name);
  for (const Env &v : vars) {
    if (v.value == "\x01")
      unsetenv(v.name);
    else
      setenv(v.name, v.value.c_str(), 1);
  }
}

}  // namespace hostile
