// The board description and the LEDs. This board has no LED wired to a
// GPIO line the library drives, so OmSetGpioStatus is the single place a
// line would be set.
#include "OmCgi.h"

namespace {

constexpr int32_t kBiosInfo[4] = {-1, -1, 10, -1};
constexpr int kPowerLedSlot = 0;
constexpr int kWirelessLedSlot = 1;
constexpr int kProjectionLedLine = 14;

int LedLine(int slot) {
  int32_t info[4];
  OmGetBiosInfo(info);
  return info[slot];
}

}  // namespace

extern "C" {

OMCGI_API int OmGetBiosInfo(int32_t info[4]) {
  if (info == nullptr) return -1;
  for (int i = 0; i < 4; ++i) info[i] = kBiosInfo[i];
  return 0;
}

OMCGI_API int OmSetGpioStatus(int line, int value) {
  (void)line;
  (void)value;
  return 0;
}

OMCGI_API int PowerLedCtrl(int value) { return OmSetGpioStatus(LedLine(kPowerLedSlot), value); }
OMCGI_API int WirelessLedCtrl(int value) {
  return OmSetGpioStatus(LedLine(kWirelessLedSlot), value);
}
OMCGI_API int ProjectionLedCtrl(int value) { return OmSetGpioStatus(kProjectionLedLine, value); }

}  // extern "C"
