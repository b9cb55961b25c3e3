// The flash layer's log line: every report of the flash operations goes
// through dmsg_time with the level "ERROR" and the file name "OmFlashApi".
#pragma once

#include "OmCgi.h"

#define OM_FLASH_LOG(...) dmsg_time("OmFlashApi", __LINE__, "ERROR", __VA_ARGS__)
