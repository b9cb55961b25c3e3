// getcgivars over an arbitrary request. Input parts: REQUEST_METHOD,
// CONTENT_TYPE, CONTENT_LENGTH, QUERY_STRING (an empty part leaves the
// variable unset), then the body on standard input.
//
// getcgivars ends the process on a bad request. This program is linked
// with --wrap=exit, so that exit comes back here by longjmp and the fuzzer
// goes on; nothing the library allocated is left behind on those paths,
// except the body of a short read, which the harness never produces (it
// pads the body up to a declared length of at most 64 KiB, and skips
// larger declared lengths: the hostile-input tests cover those).
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "FuzzSupport.h"
#include "OmCgi.h"

namespace {

std::jmp_buf gExit;
bool gInTarget = false;

void SetOrUnset(const char *name, std::string_view part) {
  if (part.empty())
    unsetenv(name);
  else
    setenv(name, omfuzz::Text(part).c_str(), 1);
}

// CONTENT_LENGTH as the library reads it, for the harness's own decision.
long long DeclaredLength(const std::string &text) {
  const char *p = text.c_str();
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  bool neg = false;
  if (*p == '+' || *p == '-') neg = *p++ == '-';
  long long n = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    if (n > (1LL << 40)) return 1LL << 40;
    n = n * 10 + (*p - '0');
  }
  return neg ? 0 : n;
}

}  // namespace

extern "C" void __real_exit(int status);
extern "C" void __wrap_exit(int status) {
  if (gInTarget) {
    gInTarget = false;
    std::longjmp(gExit, 1);
  }
  __real_exit(status);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  omfuzz::SetUp();
  auto parts = omfuzz::Split(data, size, 5);
  parts.resize(5);
  SetOrUnset("REQUEST_METHOD", parts[0]);
  SetOrUnset("CONTENT_TYPE", parts[1]);
  SetOrUnset("CONTENT_LENGTH", parts[2]);
  SetOrUnset("QUERY_STRING", parts[3]);
  std::string body(parts[4]);
  const long long declared = DeclaredLength(omfuzz::Text(parts[2]));
  if (declared > static_cast<long long>(body.size())) {
    if (declared > 65536) return 0;
    body.resize(static_cast<size_t>(declared), 'x');
  }

  FILE *in = body.empty() ? std::fopen("/dev/null", "r") : fmemopen(body.data(), body.size(), "r");
  if (in == nullptr) std::abort();
  FILE *saved = stdin;
  stdin = in;
  char **vars = nullptr;
  if (setjmp(gExit) == 0) {
    gInTarget = true;
    vars = getcgivars();
    gInTarget = false;
  }
  stdin = saved;
  std::fclose(in);
  if (vars == nullptr) return 0;  // refused: the page went to stdout

  // Decoding only ever shortens: the fields together are never longer
  // than the input they came from.
  const size_t input = std::max(body.size(), parts[3].size());
  size_t total = 0, i = 0;
  for (; vars[i] != nullptr; i += 2) {
    if (vars[i + 1] == nullptr) omfuzz::Fail("field without a value");
    total += std::strlen(vars[i]) + std::strlen(vars[i + 1]);
    std::free(vars[i]);
    std::free(vars[i + 1]);
  }
  std::free(vars);
  if (total > input) omfuzz::Fail("fields longer than the request");
  return 0;
}
