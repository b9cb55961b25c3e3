// What the factory resets share: the group mask, the fixed values written
// by both, and the guarded load.
#pragma once

#include <cstdint>

#include "OmCgi.h"

#ifndef OMCGI_DEFAULT_ITEM_42
#error "OMCGI_DEFAULT_ITEM_42 must be defined by the build"
#endif

namespace om::config {

// Test values of the item groups: a group is reset when the mask has any
// of its bits. kAlways steps run on every call.
enum : unsigned {
  kAlways = 0,
  kModelGroup = 0x80,
  kWebGroup = 0xE0,
  kNetGroup = 0xD0,
  kDisplayGroup = 0xC8,
  kPortGroup = 0xC4,
  kMediaGroup = 0xC0,
  kMacGroup = 0x100,  // support-file reset only
};

// The exported names of the bits.
static_assert(kModelGroup == OM_RESET_ALL && kMacGroup == OM_RESET_MAC);
static_assert(kWebGroup == (OM_RESET_ALL | OM_RESET_ALL_BUT_MODEL | OM_RESET_WEB));
static_assert(kNetGroup == (OM_RESET_ALL | OM_RESET_ALL_BUT_MODEL | OM_RESET_NETWORK));
static_assert(kDisplayGroup == (OM_RESET_ALL | OM_RESET_ALL_BUT_MODEL | OM_RESET_DISPLAY));
static_assert(kPortGroup == (OM_RESET_ALL | OM_RESET_ALL_BUT_MODEL | OM_RESET_PORTS));
static_assert(kMediaGroup == (OM_RESET_ALL | OM_RESET_ALL_BUT_MODEL));

constexpr bool Selected(int mask, unsigned test) {
  return test == kAlways || (static_cast<unsigned>(mask) & test) != 0;
}

// Fixed values that both resets write.
inline constexpr char kItem42Text[] = OMCGI_DEFAULT_ITEM_42;  // build setting
inline constexpr uint8_t kPortSet[8] = {0xBB, 0x01, 0x90, 0x1F, 0x11, 0x04, 0x00, 0x00};  // 443, 8080, 1041, 0
inline constexpr uint8_t kZeroBytes[64] = {};
inline constexpr uint32_t kItem46Address = 0xC0A8640A;  // 192.168.100.10
inline constexpr uint32_t kItem47Address = 0x7F000001;  // 127.0.0.1
inline constexpr uint32_t kItem48Number = 1812;
inline constexpr uint32_t kIdleTime = 300;

// OmSysCfgInit hides a failed load, and storing the image it left behind
// would overwrite every item a reset does not write; so the resets load
// through OmSysCfgReadFlash and give up when it fails.
inline bool LoadImage() { return OmSysCfgReadFlash(gOmSysCfg, OM_SYS_CFG_SIZE) == 0; }

}  // namespace om::config
