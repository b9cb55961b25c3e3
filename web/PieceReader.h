// Text files of this subsystem (key/value tables, page templates) are read
// in pieces: one line with its newline, or the next 1023 bytes of a longer
// line, exactly as fgets() with a 1024-byte buffer cuts them. A file is read
// whole into one block when memory allows (one read, sized from fstat), and
// through a PieceReader's fixed buffer when it does not.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

#include "common/SafeOpen.h"
#include "web/KeyValueLine.h"

namespace om::web {

// Files are opened by om::OpenTextFile (common/SafeOpen.h).
using om::OpenTextFile;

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
  // The errno of a read that failed, 0 when every read worked.
  int read_error() const { return read_error_; }

 private:
  char *data_ = nullptr;
  int read_error_ = 0;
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

// The pieces of a text held whole, handed out as a PieceReader does.
class TextPieces {
 public:
  explicit TextPieces(std::string_view text) : rest_(text) {}
  bool Next(std::string_view &piece) { return NextPiece(rest_, piece); }

 private:
  std::string_view rest_;
};

// The walk over KEY=VALUE lines that every reader of such files shares:
// fn(line) for each piece of `pieces` (TextPieces or a PieceReader) that is
// not a comment, the piece cut at its first zero byte when `cut`. A piece
// shorter than `shortest` cannot hold a key of that length and is passed
// over unsplit. fn returns false to stop the walk, which then returns false.
template <typename Pieces, typename Fn>
bool ForEachLine(Pieces &pieces, bool cut, Fn &&fn, std::size_t shortest = 0) {
  for (std::string_view piece; pieces.Next(piece);) {
    if (cut) piece = TextPart(piece);
    if (piece.size() < shortest || IsComment(piece)) continue;
    if (!fn(SplitLine(piece))) return false;
  }
  return true;
}

// ForEachLine over the open file `fd` (`st` from OpenTextFile), held whole
// when memory allows, else through a PieceReader.
template <typename Fn>
bool ForEachLine(int fd, const struct stat &st, Fn &&fn) {
  WholeText whole;
  if (whole.Read(fd, st)) {
    TextPieces pieces(whole.text());
    return ForEachLine(pieces, whole.has_zero(), fn);
  }
  PieceReader reader(fd);
  return ForEachLine(reader, true, fn);
}

}  // namespace om::web
