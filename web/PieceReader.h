// Text files of this subsystem (key/value tables, page templates) are read
// in pieces: one line with its newline, or the next 1023 bytes of a longer
// line, exactly as fgets() with a 1024-byte buffer cuts them.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string_view>

namespace om::web {

// Opens a key/value file or template for reading, as fopen() would, but
// refuses what is neither a regular file nor a directory (which reads as
// empty): a FIFO without a writer would block the page program for ever,
// a device could feed it without end. nullptr (errno set) when refused.
std::FILE *OpenTextFile(const char *path);

class PieceReader {
 public:
  explicit PieceReader(std::FILE *fp);
  PieceReader(const PieceReader &) = delete;
  PieceReader &operator=(const PieceReader &) = delete;

  // Reads the next piece into `piece` (zero bytes inside it are kept and
  // counted; piece.data() is terminated); false at the end of the file or
  // on a read error.
  bool Next(std::string_view &piece);

 private:
  std::FILE *fp_;
  std::size_t used_;  // bytes of buf_ written by the last fgets()
  char buf_[1024];
};

}  // namespace om::web
