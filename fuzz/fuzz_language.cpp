// OmGetBrowserLanguage over arbitrary settings and query strings. Input
// parts: the web settings file, the query string (an empty part: unset).
#include <cstdlib>
#include <cstring>
#include <string>

#include "FuzzSupport.h"
#include "OmCgi.h"

namespace {

constexpr const char *kCodes[] = {"en", "zh-tw", "zh-cn", "ja", "ko", "de", "fr", "it", "es", "pl", "sv",
                                  "nl", "pt",    "ru",    "ar", "el", "hu", "fi", "no", "tr", "da"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  omfuzz::SetUp();
  auto parts = omfuzz::Split(data, size, 2);
  parts.resize(2);
  omfuzz::WriteFile("/etc/content/om.conf", parts[0]);
  const std::string query = omfuzz::Text(parts[1]);
  if (parts[1].empty())
    unsetenv("QUERY_STRING");
  else
    setenv("QUERY_STRING", query.c_str(), 1);

  char *out = static_cast<char *>(std::malloc(6));  // the documented minimum
  OmGetBrowserLanguage(out);
  bool known = false;
  for (const char *c : kCodes) known |= std::strcmp(out, c) == 0;
  if (!known) omfuzz::Fail("not a language code", out);
  if (std::strcmp(out, "en") != 0) {
    // Only the candidate of a leading "lang=" is ever taken.
    if (query.rfind("lang=", 0) != 0) omfuzz::Fail("language without a leading lang=", query);
    if (query.find(out) == std::string::npos) omfuzz::Fail("code not in the query", query);
    if (OmCheckBrowserLanguage(out) != 0) omfuzz::Fail("code not accepted", out);
  }
  std::free(out);
  return 0;
}
