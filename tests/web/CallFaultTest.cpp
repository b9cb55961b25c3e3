// getcgivars when memory or standard input fails, through the host's call
// table: the refusal page, exit status 1 and nothing on standard error. A
// read that a signal interrupted is made again and the request is served.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <string>

#include "OmCgi.h"
#include "OmCgiHost.h"
#include "support/Capture.h"

namespace {

// One request and one fault: env is the child's whole environment and body its standard input,
// while call, nth and err choose which library call fails and with what errno.
struct Row {
  const char *row;
  std::map<std::string, std::string> env;
  std::string body;
  int call;
  unsigned long nth;
  int err;
  int status;
  std::string out;
};

std::string Page(const std::string &message) { return "Content-Type: text/plain\n\ngetcgivars(): " + message + "\n"; }

const std::map<std::string, std::string> kGet = {{"REQUEST_METHOD", "GET"}, {"QUERY_STRING", "a=1&b=2"}};
// CONTENT_LENGTH is the exact length of the body a=1&b=2, seven bytes.
const std::map<std::string, std::string> kPost = {{"REQUEST_METHOD", "POST"},
                                                  {"CONTENT_TYPE", "application/x-www-form-urlencoded"},
                                                  {"CONTENT_LENGTH", "7"}};

TEST(GetCgiVarsCallFaults, MemoryAndInputFailures) {
  const Row rows[] = {
      {"query copy", kGet, "", OMHOST_CALL_MALLOC, 1, ENOMEM, 1, Page("Couldn't malloc for cgiinput.")},
      {"body buffer", kPost, "a=1&b=2", OMHOST_CALL_MALLOC, 1, ENOMEM, 1, Page("Couldn't malloc for cgiinput.")},
      {"a field's copy", kGet, "", OMHOST_CALL_MALLOC, 2, ENOMEM, 1, Page("Couldn't malloc for cgivars.")},
      {"the array", kGet, "", OMHOST_CALL_REALLOC, 1, ENOMEM, 1, Page("Couldn't malloc for cgivars.")},
      {"read error", kPost, "a=1&b=2", OMHOST_CALL_READ_INPUT, 1, EIO, 1,
       Page("Couldn't read CGI input from STDIN.")},
      {"read interrupted", kPost, "a=1&b=2", OMHOST_CALL_READ_INPUT, 1, EINTR, 0, "a\n1\nb\n2\n"},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.row);
    // getcgivars ends the process when it refuses a request, so each row needs a child; the fault
    // and the changed environment end with it.
    const omtest::Output o = omtest::RunInChild(
        [&] {
          // CGI variables set where the tests run must not reach the request.
          clearenv();
          for (const auto &[k, v] : r.env) setenv(k.c_str(), v.c_str(), 1);
          // Armed just before the call, so nth counts from there. It fails one call only, so the
          // read repeated after EINTR succeeds. 99 differs from both expected statuses.
          if (OmHostFailCall(r.call, r.nth, 1, r.err) != 0) return 99;
          char **vars = getcgivars();
          // The array ends with a null pointer and alternates names and values; the caller frees
          // each string and then the array.
          for (char **p = vars; *p != nullptr; ++p) {
            std::printf("%s\n", *p);
            std::free(*p);
          }
          std::free(vars);
          return 0;
        },
        r.body);
    EXPECT_EQ(o.status, r.status);
    EXPECT_EQ(o.out, r.out);
    EXPECT_EQ(o.err, "");
  }
}

}  // namespace
