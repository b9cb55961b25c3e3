// The login rules of the settings file, read once by each call that
// uses them; the keys and the roles are those of common/DeviceSettings.h.
#pragma once

#include <string_view>

#include "common/DeviceSettings.h"
#include "web/TableValues.h"

namespace om::session {

// The settings of one call: the file is read once, when the call starts,
// and each setting asked for is answered (and reported when missing) as
// its own lookup would be.
class Settings {
 public:
  Settings();

  // A single-user rule is on only for the value "y" exactly.
  bool RuleOn(const char *key);

  // A time limit in seconds; a missing key or a non-number reads as 0.
  long long LimitOf(const char *key);

  // The file is there and could not be read (errno set): no rule or limit
  // is known, so the call fails and removes nothing. A missing file reads
  // as missing keys.
  bool Unreadable() const { return values_.Unreadable(); }

 private:
  web::TableValues values_;
};

}  // namespace om::session
