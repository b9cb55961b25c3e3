// Session ids: 16 characters of randomcode from the kernel's random source.
#pragma once

#include <span>
#include <string_view>

#include "session/SessionRecord.h"

namespace om::session {

// Fills `id` with characters drawn uniformly from randomcode. False (errno
// set) when the random source fails.
bool MakeSessionId(std::span<char, kIdLength> id);

// Exactly 16 characters of randomcode: the only stored id that a login,
// a check or a logout may match.
bool ValidId(std::string_view id);

}  // namespace om::session
