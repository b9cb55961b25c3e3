// The flash layer's log line: every report of the flash operations goes
// through dmsg_time with the level "ERROR" and the file name "OmFlashApi".
#pragma once

#include <cstdarg>

#include "OmCgi.h"

namespace om::flash {

// dmsg_time with its arguments as a va_list.
int LogLine(const char *file, int line, const char *level, const char *format, va_list ap);

}  // namespace om::flash

#define OM_FLASH_LOG(...) dmsg_time("OmFlashApi", __LINE__, "ERROR", __VA_ARGS__)
