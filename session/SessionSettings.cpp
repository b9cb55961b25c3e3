/*
 * Turns the text of a setting into a flag or a number through a fixed buffer.
 */
#include "session/SessionSettings.h"

#include <cstdlib>
#include <cstring>

namespace om::session {
namespace {

constexpr unsigned kValueSize = 512;

}  // namespace

Settings::Settings() : values_(kSettingsPath) {}

bool Settings::RuleOn(const char *key) {
  char value[kValueSize];
  values_.Get(key, value, kValueSize);
  // Keeps strcmp inside the buffer even when Get fills it.
  value[kValueSize - 1] = '\0';
  return std::strcmp(value, "y") == 0;
}

long long Settings::LimitOf(const char *key) {
  char value[kValueSize];
  values_.Get(key, value, kValueSize);
  value[kValueSize - 1] = '\0';
  // Leading digits count: "600s" gives 600.
  return std::strtoll(value, nullptr, 10);
}

}  // namespace om::session
