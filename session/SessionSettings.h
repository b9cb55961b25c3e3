// The login rules of the settings file, read afresh on every call that
// uses them; the keys and the roles are those of common/DeviceSettings.h.
#pragma once

#include <string_view>

#include "common/DeviceSettings.h"

namespace om::session {

// A single-user rule is on only for the value "y" exactly.
bool RuleOn(const char *key);

// A time limit in seconds; a missing key or a non-number reads as 0.
long long LimitOf(const char *key);

}  // namespace om::session
