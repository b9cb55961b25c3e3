// Calls that find the segment themselves on every call.
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "shm/LockedAccess.h"

using namespace om::shm;

namespace {

constexpr std::size_t kZntSupervisor = offsetof(ZntInfo, supervisor);

// The player wrappers answer a failed lookup with errno cut to a byte.
template <class F>
int Player(F access) {
  const int id = wms_Init();
  if (id < 0) return errno & 0xFF;
  return access(id);
}

}  // namespace

extern "C" {

OMCGI_API int omset_player_status(int status) {
  return Player([=](int id) { return wms_SetMediaStatus(id, status); });
}

OMCGI_API int omset_player_mediatype(int type) {
  return Player([=](int id) { return wms_SetMediaType(id, type); });
}

OMCGI_API int omset_player_setvolume(int volume) {
  return Player([=](int id) { return wms_SetMediaVolume(id, volume); });
}

OMCGI_API int omset_player_time(int current, int length) {
  return Player([=](int id) { return wms_SetMediaTime(id, current, length, 2); });
}

OMCGI_API int omset_player_Duration(int length) {
  return Player([=](int id) { return wms_SetMediaTime(id, 0, length, 1); });
}

OMCGI_API int omset_player_currentTime(int current) {
  return Player([=](int id) { return wms_SetMediaTime(id, current, 0, 0); });
}

OMCGI_API int omset_wms_uipstatus(int status) {
  const int id = wms_Init();
  if (id < 0) return errno;
  return LockedAccess(id, kSigned,
                      [=](Block b) { b[kUipstatus] = static_cast<unsigned char>(status & 0xFF); });
}

// The omget_ readers answer from zntinfo even when the read failed.
OMCGI_API int omget_wms_uipstatus(char *out) {
  const int id = wms_Init();
  if (id < 0) return errno;
  wms_GetZNT_info(id, &zntinfo);
  *out = static_cast<char>(zntinfo.uipstatus);
  return 1;
}

// The code is 4 bytes without terminator, copied whole: a zero byte is a
// byte of the code like any other, and the caller's buffer holds all four.
OMCGI_API int omset_wms_logincode(const char *code) {
  const int id = wms_Init();
  if (id < 0) return errno;
  return LockedAccess(id, kSigned, [=](Block b) {
    std::memset(&b[kLogincode], 0, sizeof zntinfo.logincode);
    std::memcpy(&b[kLogincode], code, sizeof zntinfo.logincode);
  });
}

OMCGI_API int omget_wms_logincode(char *out) {
  const int id = wms_Init();
  if (id < 0) return errno;
  wms_GetZNT_info(id, &zntinfo);
  std::memset(out, 0, sizeof zntinfo.logincode);
  std::memcpy(out, zntinfo.logincode, sizeof zntinfo.logincode);
  return 1;
}

// Answers from the process copy, which this call does not reread.
OMCGI_API int omset_wms_supervisor(int value) {
  const int id = wms_Init();
  if (id < 0) return errno;
  wms_SetSupervisor(id, value);
  return Get<int32_t>(CopyBytes() + kZntSupervisor);
}

OMCGI_API int omget_wms_supervisor(void) {
  const int id = wms_Init();
  if (id < 0) return errno;
  wms_GetZNT_info(id, &zntinfo);
  return Get<int32_t>(CopyBytes() + kZntSupervisor);
}

}  // extern "C"
