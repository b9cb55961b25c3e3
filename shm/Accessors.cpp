// One locked access per field or record of the shared block.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "shm/LockedAccess.h"

using namespace om::shm;

namespace {

// The family only picks the failure codes: a failed lock gives 254 with kByte but -2 with kSigned.
int SetInt32(int shmid, std::size_t offset, int value, const Family &family) {
  return LockedAccess(shmid, family, [=](Block b) { Put<int32_t>(&b[offset], value); });
}

// Nothing checks the size here: offset + size must stay inside the block.
int CopyIn(int shmid, std::size_t offset, const void *in, std::size_t size) {
  return LockedAccess(shmid, kByte, [=](Block b) { std::memcpy(&b[offset], in, size); });
}

// A failed status check, lock or attach leaves out untouched, but a failed unlock or detach comes
// after the copy; 254 can mean either.
int CopyOut(int shmid, std::size_t offset, void *out, std::size_t size) {
  return LockedAccess(shmid, kByte, [=](Block b) { std::memcpy(out, &b[offset], size); });
}

}  // namespace

extern "C" {

OMCGI_API int wms_SetMediaStatus(int shmid, int status) {
  return SetInt32(shmid, kMediaStatus, status, kByte);
}

OMCGI_API int wms_SetMediaType(int shmid, int type) {
  // Under kMediaType a failed unlock returns 255, like a failed status check, although the type is
  // already stored.
  return SetInt32(shmid, kMediaTypeField, type, kMediaType);
}

OMCGI_API int wms_SetMediaTime(int shmid, int current, int length, int kind) {
  return LockedAccess(shmid, kByte, [=](Block b) {
    // Kind 0 stores the current time, 1 the length, 2 both under one attachment; another kind
    // stores nothing and still returns 1.
    if (kind == 0 || kind == 2) Put<int32_t>(&b[kCurrentTime], current);
    if (kind == 1 || kind == 2) Put<int32_t>(&b[kDuration], length);
  });
}

OMCGI_API int wms_SetMediaVolume(int shmid, int volume) {
  // Only the low 16 bits are kept: 65537 is stored as 1, -1 as 65535.
  return LockedAccess(shmid, kByte,
                      [=](Block b) { Put<uint16_t>(&b[kVolume], static_cast<uint16_t>(volume & 0xFFFF)); });
}

OMCGI_API int wms_GetPlayBackInfo(int shmid, void *out) {
  return CopyOut(shmid, kPlayback, out, sizeof(WmsPlayback));
}

OMCGI_API int wms_SetZNT_info(int shmid, const ZntInfo *in) {
  // Replaces the whole record, so an old copy also overwrites a newer supervisor value.
  return CopyIn(shmid, kPresentation, in, sizeof(ZntInfo));
}

OMCGI_API int wms_GetZNT_info(int shmid, ZntInfo *out) {
  return CopyOut(shmid, kPresentation, out, sizeof(ZntInfo));
}

OMCGI_API int wms_SetSupervisor(int shmid, int value) {
  // Changes this field alone in the block; zntinfo keeps its old value until it is read again.
  return SetInt32(shmid, kSupervisor, value, kSigned);
}

OMCGI_API int wms_bs_SetBS_info(int shmid, const BsInfo *in) {
  return CopyIn(shmid, kBsInfo, in, sizeof(BsInfo));
}

OMCGI_API int wms_bs_GetBS_info(int shmid, BsInfo *out) {
  std::fputs("start get BS_INFO\n", stderr);
  return CopyOut(shmid, kBsInfo, out, sizeof(BsInfo));
}

OMCGI_API int wms_SetFW_info(int shmid, const FwInfo *in) {
  // All sizeof(FwInfo) bytes are copied, including those the caller left unset.
  return CopyIn(shmid, kFwInfo, in, sizeof(FwInfo));
}

OMCGI_API int wms_GetFW_info(int shmid, FwInfo *out) {
  std::fputs("start get BS_INFO\n", stderr);
  return CopyOut(shmid, kFwInfo, out, sizeof(FwInfo));
}

}  // extern "C"
