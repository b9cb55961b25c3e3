// getcgivars over an arbitrary request, against the model of the rules:
// every name and value in order, or the refusal page and exit status, and
// nothing on standard error. Input parts: REQUEST_METHOD, CONTENT_TYPE,
// CONTENT_LENGTH, QUERY_STRING (an empty part leaves the variable unset,
// a part of the one byte 0x01 sets it empty), then the body on stdin.
//
// getcgivars ends the process on a bad request. The host build's exit
// hook (OmHostSetExit) brings that exit back here by longjmp, so that the
// fuzzer goes on.
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "FuzzSupport.h"
#include "OmCgi.h"
#include "OmCgiHost.h"
#include "model/Models.h"

namespace {

std::jmp_buf gExit;
int gStatus = 0;

std::optional<std::string> Var(std::string_view part) {
  if (part.empty()) return std::nullopt;
  if (part == "\x01") return std::string();
  return omfuzz::Text(part);
}

std::string Joined(const std::vector<std::string> &texts) {
  std::string s;
  for (const std::string &t : texts) s += t + '\x1f';
  return s;
}

void ExitHere(int status) {
  gStatus = status;
  std::longjmp(gExit, 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  omfuzz::SetUp();
  auto parts = omfuzz::Split(data, size, 5);
  parts.resize(5);
  ommodel::CgiRequest req;
  req.method = omfuzz::SetEnv("REQUEST_METHOD", Var(parts[0]));
  req.content_type = omfuzz::SetEnv("CONTENT_TYPE", Var(parts[1]));
  req.content_length = omfuzz::SetEnv("CONTENT_LENGTH", Var(parts[2]));
  req.query = omfuzz::SetEnv("QUERY_STRING", Var(parts[3]));
  req.body = std::string(parts[4]);

  // A declared length far beyond the body would only measure the
  // allocator; below 1 MiB a short body is a short read, at 2^48 and
  // beyond no allocation can succeed.
  if (req.content_length) {
    const auto declared = ommodel::ContentLength(*req.content_length);
    if (declared && *declared > (1LL << 20) && *declared < (1LL << 48)) return 0;
  }
  const ommodel::CgiOutcome want = ommodel::GetCgiVars(req);

  FILE *in = req.body.empty() ? std::fopen("/dev/null", "r") : fmemopen(req.body.data(), req.body.size(), "r");
  if (in == nullptr) std::abort();
  FILE *saved = stdin;
  stdin = in;
  char **vars = nullptr;
  bool refused = false;
  gStatus = 0;
  const omfuzz::Stdio io = omfuzz::CaptureStdio([&] {
    OmHostSetExit(ExitHere);
    if (setjmp(gExit) == 0)
      vars = getcgivars();
    else
      refused = true;
    OmHostSetExit(nullptr);
  });
  stdin = saved;
  std::fclose(in);

  const std::string input(reinterpret_cast<const char *>(data), size);
  if (refused) {
    if (!want.refused) omfuzz::Differ("getcgivars refused", input, io.out, Joined(want.texts));
    if (io.out != want.out) omfuzz::Differ("getcgivars page", input, io.out, want.out);
    if (gStatus != want.status) omfuzz::Differ("getcgivars status", input, std::to_string(gStatus), std::to_string(want.status));
  } else {
    std::vector<std::string> got;
    for (size_t i = 0; vars[i] != nullptr; i += 2) {
      got.emplace_back(vars[i]);
      if (vars[i + 1] == nullptr) omfuzz::Fail("field without a value");
      got.emplace_back(vars[i + 1]);
      std::free(vars[i]);
      std::free(vars[i + 1]);
    }
    std::free(vars);
    if (want.refused) omfuzz::Differ("getcgivars served", input, Joined(got), want.out);
    if (got != want.texts) omfuzz::Differ("getcgivars fields", input, Joined(got), Joined(want.texts));
    if (!io.out.empty()) omfuzz::Differ("getcgivars stdout", input, io.out, "");
  }
  if (!io.err.empty()) omfuzz::Differ("getcgivars stderr", input, io.err, "");
  return 0;
}
