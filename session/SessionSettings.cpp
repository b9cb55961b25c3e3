#include "session/SessionSettings.h"

#include <cstdlib>
#include <cstring>

#include "OmCgi.h"

namespace om::session {
namespace {

constexpr unsigned kValueSize = 512;

// The value of `key` into `out`; all zero (empty) when it is missing.
void ReadSetting(const char *key, char (&out)[kValueSize]) {
  OmGetTableValue(key, kSettingsPath, out, kValueSize);
  out[kValueSize - 1] = '\0';
}

}  // namespace

bool RuleOn(const char *key) {
  char value[kValueSize];
  ReadSetting(key, value);
  return std::strcmp(value, "y") == 0;
}

long long LimitOf(const char *key) {
  char value[kValueSize];
  ReadSetting(key, value);
  return std::strtoll(value, nullptr, 10);
}

}  // namespace om::session
