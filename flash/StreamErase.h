// Whether the streaming access's erase left a block unerased that is not
// marked bad (its erase request or its bad-block query failed). Data
// programmed over such a block reads back wrong, so the stream takes no
// more writes and the image upload's open fails.
#pragma once

namespace om::flash {

// The errno of the first such failure on the stream opened as `fd`, or 0.
int StreamEraseError(int fd);

}  // namespace om::flash
