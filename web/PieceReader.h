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

// How a file was read: whole, not at all for want of memory (the caller
// may read it through a PieceReader instead), or not at all because a read
// failed (errno says why). A read error is never taken for the end of the
// file: half a table or half a page is not handed on as the whole.
enum class Held { kWhole, kNoMemory, kFailed };

// Writes "read PATH: <errno's text>" to standard error, errno kept.
void ReportReadError(const char *path);

// A file opened by OpenTextFile, read whole into one heap block. Behind the
// text the block holds a zero byte and 7 spare bytes, so hashes may load
// whole words near the end of a key.
class WholeText {
 public:
  WholeText() = default;
  WholeText(const WholeText &) = delete;
  WholeText &operator=(const WholeText &) = delete;
  ~WholeText();

  // kNoMemory (errno ENOMEM, the file back at its start) when no block
  // could be had; kFailed when a read, or the seek back, failed, or the
  // file is a directory (EISDIR), which has no text to read. Nothing is
  // held but on kWhole.
  Held Read(int fd, const struct stat &st);
  std::string_view text() const { return {data_, size_}; }
  // Whether the text holds a zero byte (a key/value piece ends there).
  bool has_zero() const { return has_zero_; }
  // Hands the block over (free() it); the text stays where it was.
  char *release();

 private:
  // Frees the block, errno kept.
  void Drop();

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
  // until the next call. False at the end of the file, and when a read
  // failed: then failed() says so and errno is the read's.
  bool Next(std::string_view &piece);
  bool failed() const { return error_ != 0; }


 private:
  // Moves what is left to the front and reads more behind it.
  void Fill();

  int fd_;
  std::size_t start_ = 0;  // first byte not yet handed out
  std::size_t end_ = 0;    // end of the bytes read
  bool eof_ = false;
  int error_ = 0;  // errno of a failed read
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

// How a walk over the lines of a file ended: every line seen, stopped by
// the caller's function, or cut short by a read error (errno set).
enum class Walk { kDone, kStopped, kReadError };

// Whether `pieces` ended on a read error (only a PieceReader can).
inline bool PiecesFailed(const TextPieces &) { return false; }
inline bool PiecesFailed(const PieceReader &reader) { return reader.failed(); }

// The walk over KEY=VALUE lines that every reader of such files shares:
// fn(line) for each piece of `pieces` (TextPieces or a PieceReader) that is
// not a comment, the piece cut at its first zero byte when `cut`. A piece
// shorter than `shortest` cannot hold a key of that length and is passed
// over unsplit. fn returns false to stop the walk (kStopped).
template <typename Pieces, typename Fn>
Walk ForEachLine(Pieces &pieces, bool cut, Fn &&fn, std::size_t shortest = 0) {
  for (std::string_view piece; pieces.Next(piece);) {
    if (cut) piece = TextPart(piece);
    if (piece.size() < shortest || IsComment(piece)) continue;
    if (!fn(SplitLine(piece))) return Walk::kStopped;
  }
  return PiecesFailed(pieces) ? Walk::kReadError : Walk::kDone;
}

// ForEachLine over the open file `fd` (`st` from OpenTextFile), held whole
// when memory allows, else through a PieceReader. On a read error fn may
// have seen some of the lines.
template <typename Fn>
Walk ForEachLine(int fd, const struct stat &st, Fn &&fn) {
  WholeText whole;
  switch (whole.Read(fd, st)) {
    case Held::kWhole: {
      TextPieces pieces(whole.text());
      return ForEachLine(pieces, whole.has_zero(), fn);
    }
    case Held::kFailed: return Walk::kReadError;
    case Held::kNoMemory: break;
  }
  PieceReader reader(fd);
  return ForEachLine(reader, true, fn);
}

}  // namespace om::web
