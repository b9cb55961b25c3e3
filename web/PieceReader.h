// Text files of this subsystem (key/value tables, page templates) are read
// in pieces: one line with its newline, or the next 1023 bytes of a longer
// line, exactly as fgets() with a 1024-byte buffer cuts them.
#pragma once

#include <cstddef>
#include <string_view>

namespace om::web {

// Where a text file lives: the device's own folders, or a folder such as
// /tmp where any local user may plant a file or a symbolic link.
enum class Folder { kOwn, kShared };

// Opens a key/value file or template for reading, as open() would, but
// refuses what is neither a regular file nor a directory (which reads as
// empty): a FIFO without a writer would block the page program for ever,
// a device could feed it without end. In a shared folder (kShared, or a
// path under /tmp/ or /var/tmp/) only a regular file reached without a
// symbolic link is read: a planted link would show another file's bytes.
// The descriptor, or -1 (errno set).
int OpenTextFile(const char *path, Folder folder = Folder::kOwn);

class PieceReader {
 public:
  // Reads from `fd`, which stays the caller's.
  explicit PieceReader(int fd) : fd_(fd) {}
  PieceReader(const PieceReader &) = delete;
  PieceReader &operator=(const PieceReader &) = delete;

  // The next piece, zero bytes inside it kept and counted; it stays valid
  // until the next call. False at the end of the file; a read error counts
  // as the end.
  bool Next(std::string_view &piece);

 private:
  static constexpr std::size_t kPieceMax = 1023;

  // Moves what is left to the front and reads more behind it.
  void Fill();

  int fd_;
  std::size_t start_ = 0;  // first byte not yet handed out
  std::size_t end_ = 0;    // end of the bytes read
  bool eof_ = false;
  // Whole blocks per read, not a line per call: one read() serves a page.
  char buf_[8192];
};

}  // namespace om::web
