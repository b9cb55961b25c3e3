// Text files of this subsystem (key/value tables, page templates) are read
// in pieces: one line with its newline, or the next 1023 bytes of a longer
// line, exactly as fgets() with a 1024-byte buffer would cut them.
#pragma once

#include <cstddef>
#include <cstdio>

namespace om::web {

inline constexpr std::size_t kPieceBuffer = 1024;

// Reads the next piece of `fp` into buf and terminates it; returns its
// length in bytes (zero bytes inside it are kept and counted), or 0 at the
// end of the file or on a read error.
std::size_t ReadPiece(std::FILE *fp, char (&buf)[kPieceBuffer]);

}  // namespace om::web
