#include "session/SessionSettings.h"

#include <cstdlib>
#include <cstring>

#include "OmCgi.h"

namespace om::session {
namespace {

constexpr const char *kSettingsFile = "/etc/content/om.conf";
constexpr unsigned kValueSize = 512;

// The value of `key` into `out`; all zero (empty) when it is missing.
void ReadSetting(const char *key, char (&out)[kValueSize]) {
  OmGetTableValue(key, kSettingsFile, out, kValueSize);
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

int RoleCode(std::string_view role) {
  for (const Role &r : kRoles) {
    if (r.name == role) return r.code;
  }
  return -1;
}

}  // namespace om::session
