// Text files of this subsystem (key/value tables, page templates) are read
// in pieces: one line with its newline, or the next 1023 bytes of a longer
// line, exactly as fgets() with a 1024-byte buffer cuts them. A file is read
// whole into one block when memory allows (one read, sized from fstat), and
// through a PieceReader's fixed buffer when it does not.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

#include "web/KeyValueLine.h"

struct stat;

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
// The descriptor, or -1 (errno set); `st` receives what fstat() said of it.
int OpenTextFile(const char *path, struct stat &st, Folder folder = Folder::kOwn);

constexpr std::size_t kPieceMax = 1023;

// A file opened by OpenTextFile, read whole into one heap block. Behind the
// text the block holds a zero byte and 7 spare bytes, so hashes may load
// whole words near the end of a key.
class WholeText {
 public:
  WholeText() = default;
  WholeText(const WholeText &) = delete;
  WholeText &operator=(const WholeText &) = delete;
  ~WholeText();

  // False (errno ENOMEM) when no block could be had; what a read error
  // leaves unread counts as past the end.
  bool Read(int fd, const struct stat &st);
  std::string_view text() const { return {data_, size_}; }
  // Whether the text holds a zero byte (a key/value piece ends there).
  bool has_zero() const { return has_zero_; }
  // Hands the block over (free() it); the text stays where it was.
  char *release();

 private:
  char *data_ = nullptr;
  std::size_t size_ = 0;
  bool has_zero_ = false;
};

// Takes the next piece off the front of `rest`; false when it is empty.
inline bool NextPiece(std::string_view &rest, std::string_view &piece) {
  if (rest.empty()) return false;
  const std::size_t span = rest.size() < kPieceMax ? rest.size() : kPieceMax;
  const void *nl = std::memchr(rest.data(), '\n', span);
  const std::size_t n = nl != nullptr ? static_cast<std::size_t>(static_cast<const char *>(nl) - rest.data()) + 1 : span;
  piece = std::string_view(rest.data(), n);
  rest.remove_prefix(n);
  return true;
}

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
  // Moves what is left to the front and reads more behind it.
  void Fill();

  int fd_;
  std::size_t start_ = 0;  // first byte not yet handed out
  std::size_t end_ = 0;    // end of the bytes read
  bool eof_ = false;
  // Whole blocks per read, not a line per call: one read() serves a page.
  char buf_[8192];
};

// Calls fn(piece) for every piece of the open file `fd` (`st` from
// OpenTextFile), whole when memory
// allows; with `text_only`, each piece is cut at its first zero byte, as the
// key/value rules read it.
template <typename Fn>
void ForEachPiece(int fd, const struct stat &st, bool text_only, Fn &&fn) {
  WholeText whole;
  if (whole.Read(fd, st)) {
    std::string_view rest = whole.text(), piece;
    const bool cut = text_only && whole.has_zero();
    while (NextPiece(rest, piece)) fn(cut ? TextPart(piece) : piece);
    return;
  }
  PieceReader reader(fd);
  for (std::string_view piece; reader.Next(piece);) fn(text_only ? TextPart(piece) : piece);
}

}  // namespace om::web
