// Summaries of the connected users for the web pages, read into a buffer
// of their own so that zntinfo stays as the caller left it.
#include <array>
#include <cstdint>
#include <cstring>

#include "shm/LockedAccess.h"

using namespace om::shm;

namespace {

ZntInfo gConnections;

constexpr std::array<unsigned char, 4> kPtgName{'p', 't', 'g', '\0'};
constexpr std::array<unsigned char, 4> kNoAddress{0, 0, 0, 0};
constexpr std::array<unsigned char, 4> kLoopback{127, 0, 0, 1};

std::array<unsigned char, 4> Bytes4(const unsigned char *at) {
  std::array<unsigned char, 4> a;
  std::memcpy(a.data(), at, a.size());
  return a;
}

// A "ptg" entry is connected without an address of its own; any other
// entry only with a real one.
bool InUse(const unsigned char *entry) {
  if (Bytes4(entry + offsetof(ZntUser, name)) == kPtgName) return true;
  const auto ip = Bytes4(entry + offsetof(ZntUser, ip));
  return ip != kNoAddress && ip != kLoopback;
}

}  // namespace

extern "C" {

OMCGI_API int GetConnectionUsers(void) {
  wms_GetZNT_info(wms_Init(), &gConnections);
  return Get<int32_t>(reinterpret_cast<const unsigned char *>(&gConnections) +
                      offsetof(ZntInfo, user_count));
}

OMCGI_API int GetConnectionStatus(void) {
  wms_GetZNT_info(wms_Init(), &gConnections);
  const int n = GetConnectionUsers();
  if (n == 0) return 0;
  const auto *users = reinterpret_cast<const unsigned char *>(&gConnections) + offsetof(ZntInfo, users);
  int in_use = 0;
  int result = 0;
  for (int i = 0; i < OM_ZNT_USER_COUNT; ++i) {
    const unsigned char *entry = users + i * sizeof(ZntUser);
    if (InUse(entry)) {
      ++in_use;
      if (Get<int32_t>(entry + offsetof(ZntUser, state)) > 2) result = 1;
    }
    if (in_use == n) break;
  }
  return result;
}

}  // extern "C"
