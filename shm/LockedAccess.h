// The one access sequence to the shared block (status, lock, attach, copy,
// unlock, detach) and its error report, used by every accessor.
#pragma once

#include <cstddef>
#include <cstring>
#include <span>

#include "OmCgi.h"
#include "common/PrintError.h"

namespace om::shm {

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "the block's integers are copied as they lie in memory");

// Result codes of one accessor family; attaching failed reports the lock code.
struct Family {
  int status;
  int lock;
  int unlock;
  int detach;
};
inline constexpr Family kByte{255, 254, 254, 0};
inline constexpr Family kSigned{-1, -2, -2, 0};
inline constexpr Family kMediaType{255, 254, 255, 0};

using Block = std::span<unsigned char, OM_WMS_SHM_SIZE>;
using CopyFn = void (*)(Block block, void *context);

// Block offsets of the fields the library touches.
inline constexpr std::size_t kPlayback = offsetof(WmsBlock, playback);
inline constexpr std::size_t kPresentation = offsetof(WmsBlock, presentation);
inline constexpr std::size_t kBsInfo = offsetof(WmsBlock, bs_info);
inline constexpr std::size_t kFwInfo = offsetof(WmsBlock, fw_info);
inline constexpr std::size_t kMediaStatus = kPlayback + offsetof(WmsPlayback, media_status);
inline constexpr std::size_t kMediaTypeField = kPlayback + offsetof(WmsPlayback, media_type);
inline constexpr std::size_t kDuration = kPlayback + offsetof(WmsPlayback, duration);
inline constexpr std::size_t kCurrentTime = kPlayback + offsetof(WmsPlayback, current_time);
inline constexpr std::size_t kVolume = kPlayback + offsetof(WmsPlayback, volume);
inline constexpr std::size_t kSupervisor = kPresentation + offsetof(ZntInfo, supervisor);
inline constexpr std::size_t kLogincode = kPresentation + offsetof(ZntInfo, logincode);
inline constexpr std::size_t kUipstatus = kPresentation + offsetof(ZntInfo, uipstatus);

// Packed fields sit at odd offsets: always copy bytes, never dereference.
template <class T>
void Put(unsigned char *at, T value) {
  std::memcpy(at, &value, sizeof value);
}
template <class T>
T Get(const unsigned char *at) {
  T value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

// This process's copy of the presentation record, as bytes.
inline unsigned char *CopyBytes() { return reinterpret_cast<unsigned char *>(&zntinfo); }

// Runs the sequence with `copy` on the attached block: 1, or a code of
// `family`. errno is that of the failing call.
int LockedAccess(int shmid, CopyFn copy, void *context, const Family &family);

template <class F>
int LockedAccess(int shmid, const Family &family, F copy) {
  return LockedAccess(
      shmid, [](Block block, void *context) { (*static_cast<F *>(context))(block); }, &copy, family);
}

// The three-part report: tag and line to stderr, message to stdout, then
// perror(prefix). errno is left as it was.
void ReportError(int line, const char *message, const char *prefix);

}  // namespace om::shm

#define OM_SHM_REPORT(message, prefix) ::om::shm::ReportError(__LINE__, message, prefix)
