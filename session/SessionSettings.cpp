#include "session/SessionSettings.h"

#include <cstdlib>
#include <cstring>

namespace om::session {
namespace {

constexpr const char *kSettingsFile = "/etc/content/om.conf";
constexpr unsigned kValueSize = 512;

}  // namespace

Settings::Settings() : values_(kSettingsFile) {}

bool Settings::RuleOn(const char *key) {
  char value[kValueSize];
  values_.Get(key, value, kValueSize);
  value[kValueSize - 1] = '\0';
  return std::strcmp(value, "y") == 0;
}

long long Settings::LimitOf(const char *key) {
  char value[kValueSize];
  values_.Get(key, value, kValueSize);
  value[kValueSize - 1] = '\0';
  return std::strtoll(value, nullptr, 10);
}

int RoleCode(std::string_view role) {
  for (const Role &r : kRoles) {
    if (r.name == role) return r.code;
  }
  return -1;
}

}  // namespace om::session
