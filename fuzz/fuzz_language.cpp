// OmGetBrowserLanguage and OmCheckBrowserLanguage over arbitrary settings
// and query strings, against the model of the rules: the code in the
// buffer, the results and the search messages on standard error. Input
// parts: the web settings file (a part of the one byte 0x02: no file),
// the query string (an empty part: unset), a code for the check.
#include <cstdlib>
#include <cstring>
#include <string>

#include "FuzzSupport.h"
#include "OmCgi.h"
#include "model/Models.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  omfuzz::SetUp();
  auto parts = omfuzz::Split(data, size, 3);
  parts.resize(3);
  ommodel::Text settings;
  if (parts[0] == "\x02") {
    omfuzz::RemoveFile("/etc/content/om.conf");
  } else {
    omfuzz::WriteFile("/etc/content/om.conf", parts[0]);
    settings = std::string(parts[0]);
  }
  const auto query = omfuzz::SetEnv("QUERY_STRING", parts[1].empty() ? std::nullopt
                                                                      : std::optional<std::string>(parts[1]));
  const std::string input(reinterpret_cast<const char *>(data), size);

  char *out = static_cast<char *>(std::malloc(6));  // the least a caller gives
  std::memset(out, 0x5a, 6);
  int rc = 0;
  const omfuzz::Stdio io = omfuzz::CaptureStdio([&] { rc = OmGetBrowserLanguage(out); });
  const ommodel::Language want = ommodel::BrowserLanguage(settings, query);
  if (rc != 0) omfuzz::Fail("OmGetBrowserLanguage result");
  if (strnlen(out, 6) == 6 || want.code != out) omfuzz::Differ("OmGetBrowserLanguage", input, std::string(out, strnlen(out, 6)), want.code);
  if (io.err != want.err || !io.out.empty()) omfuzz::Differ("OmGetBrowserLanguage stderr", input, io.out + io.err, want.err);
  std::free(out);

  const std::string code = omfuzz::Text(parts[2]);
  const omfuzz::Stdio io2 = omfuzz::CaptureStdio([&] { rc = OmCheckBrowserLanguage(code.c_str()); });
  const ommodel::Language check = ommodel::CheckBrowserLanguage(settings, code);
  if (rc != check.rc) omfuzz::Differ("OmCheckBrowserLanguage", input, std::to_string(rc), std::to_string(check.rc));
  if (io2.err != check.err || !io2.out.empty()) omfuzz::Differ("OmCheckBrowserLanguage stderr", input, io2.out + io2.err, check.err);
  return 0;
}
