#include "web/PieceReader.h"

namespace om::web {

std::size_t ReadPiece(std::FILE *fp, char (&buf)[kPieceBuffer]) {
  // A byte loop rather than fgets(): fgets cannot tell how long a piece
  // holding a zero byte is, and templates are written out unchanged.
  std::size_t n = 0;
  while (n < kPieceBuffer - 1) {
    const int c = getc_unlocked(fp);
    if (c == EOF) break;
    buf[n++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  buf[n] = '\0';
  return n;
}

}  // namespace om::web
