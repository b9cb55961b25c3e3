// The device's settings file and the login roles known by name, for the
// session rules and the pages that read the same file.
#pragma once

#include <string_view>

namespace om {

inline constexpr const char kSettingsPath[] = "/etc/content/om.conf";

struct Role {
  std::string_view name;
  int code;                 // what a session check returns for it
  const char *time_limit;   // settings key of its idle limit; nullptr: none (expires at once)
  const char *only_one;     // settings key of its single-user rule; nullptr: none
};

inline constexpr Role kRoles[] = {
    {"admin", 2, "ADMIN_SE_ACTIVE_TIME", "ADMIN_ONLY_ONE_USER"},
    {"trainer", 1, "TRAINER_SE_ACTIVE_TIME", "TRAINER_ONLY_ONE_USER"},
    {"download", 3, nullptr, nullptr},
    {"rdtool", 5, "RDTOOL_SE_ACTIVE_TIME", nullptr},
};

inline constexpr const Role &kAdminRole = kRoles[0];
inline constexpr const Role &kTrainerRole = kRoles[1];

// The row of a role text, nullptr for a role not known by name.
constexpr const Role *FindRole(std::string_view name) {
  for (const Role &r : kRoles) {
    if (r.name == name) return &r;
  }
  return nullptr;
}

static_assert(FindRole("admin")->code == 2 && FindRole("rdtool")->code == 5 && FindRole("x") == nullptr);

}  // namespace om
