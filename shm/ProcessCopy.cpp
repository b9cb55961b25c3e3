// One field of zntinfo changed, then the whole record written back. The
// block is not read first: fields another process changed since this
// process last read zntinfo are overwritten.
#include <cstdint>
#include <cstring>

#include "shm/LockedAccess.h"

using namespace om::shm;

namespace {

int SetInt32(int shmid, std::size_t offset, int value) {
  Put<int32_t>(CopyBytes() + offset, value);
  wms_SetZNT_info(shmid, &zntinfo);
  return 1;
}

// Cut to the field, always terminated; nothing spills into the next field.
void CopyText(std::size_t offset, std::size_t field, const char *text) {
  const std::size_t n = strnlen(text, field - 1);
  std::memcpy(CopyBytes() + offset, text, n);
  CopyBytes()[offset + n] = '\0';
}

}  // namespace

extern "C" {

OMCGI_API int wms_znt_set_sysver(int shmid, int value) {
  return SetInt32(shmid, offsetof(ZntInfo, sysver), value);
}

OMCGI_API int wms_znt_set_framebuf(int shmid, int value) {
  return SetInt32(shmid, offsetof(ZntInfo, framebuf), value);
}

OMCGI_API int wms_znt_set_user_count(int shmid, int count) {
  return SetInt32(shmid, offsetof(ZntInfo, user_count), count);
}

OMCGI_API int wms_znt_set_model_name(int shmid, const char *text) {
  CopyText(offsetof(ZntInfo, model_name), sizeof zntinfo.model_name, text);
  wms_SetZNT_info(shmid, &zntinfo);
  return 1;
}

OMCGI_API int wms_znt_set_media_frame(int shmid, const char *text) {
  CopyText(offsetof(ZntInfo, media_frame), sizeof zntinfo.media_frame, text);
  return wms_SetZNT_info(shmid, &zntinfo) == 0 ? 255 : 1;
}

// count is only range-checked; the table always holds all 128 entries.
OMCGI_API int wms_znt_set_user(int shmid, const ZntUser *table, unsigned int count) {
  if (count < 1 || count > 32) return 255;
  std::memcpy(CopyBytes() + offsetof(ZntInfo, users), table, sizeof zntinfo.users);
  wms_SetZNT_info(shmid, &zntinfo);
  return 1;
}

}  // extern "C"
