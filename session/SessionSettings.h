// The login rules of "/etc/content/om.conf", read afresh on every call that
// uses them, and the roles known by name.
#pragma once

#include <string_view>

#include "web/TableValues.h"

namespace om::session {

inline constexpr const char *kAdminOnlyOne = "ADMIN_ONLY_ONE_USER";
inline constexpr const char *kTrainerOnlyOne = "TRAINER_ONLY_ONE_USER";
inline constexpr const char *kAdminTime = "ADMIN_SE_ACTIVE_TIME";
inline constexpr const char *kTrainerTime = "TRAINER_SE_ACTIVE_TIME";
inline constexpr const char *kRdtoolTime = "RDTOOL_SE_ACTIVE_TIME";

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

 private:
  web::TableValues values_;
};

struct Role {
  std::string_view name;
  int code;
};
inline constexpr Role kRoles[] = {
    {"admin", 2}, {"trainer", 1}, {"download", 3}, {"rdtool", 5}};

// The role code of a role text, -1 for a role not known by name.
int RoleCode(std::string_view role);

}  // namespace om::session
