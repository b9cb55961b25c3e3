// Session ids: 16 characters of randomcode from the kernel's random source.
#pragma once

#include <span>

#include "session/SessionRecord.h"

namespace om::session {

// Fills `id` with characters drawn uniformly from randomcode. False (errno
// set) when the random source fails.
bool MakeSessionId(std::span<char, kIdLength> id);

}  // namespace om::session
