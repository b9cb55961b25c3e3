#include "web/PieceReader.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

#include "platform/Fd.h"
#include "platform/Platform.h"

namespace om::web {

std::FILE *OpenTextFile(const char *path) {
  // O_NONBLOCK only for the open itself, which blocks on a FIFO.
  Fd fd(platform::Open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!fd.ok()) return nullptr;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return nullptr;
  if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
    fd.Reset();
    errno = EINVAL;
    return nullptr;
  }
  const int fl = ::fcntl(fd.get(), F_GETFL);
  if (fl < 0 || ::fcntl(fd.get(), F_SETFL, fl & ~O_NONBLOCK) != 0) return nullptr;
  std::FILE *fp = ::fdopen(fd.get(), "r");
  if (fp != nullptr) fd.release();
  return fp;
}

// fgets() loses the length of a piece that holds a zero byte. The buffer is
// kept filled with newlines beyond what fgets() wrote, so its terminator is
// the last zero byte in the buffer.
PieceReader::PieceReader(std::FILE *fp) : fp_(fp), used_(0) { std::memset(buf_, '\n', sizeof buf_); }

bool PieceReader::Next(std::string_view &piece) {
  std::memset(buf_, '\n', used_);
  used_ = 0;
  if (std::fgets(buf_, static_cast<int>(sizeof buf_), fp_) == nullptr) return false;
  std::size_t n = std::strlen(buf_);
  // A piece ends at a newline or at full size; anything else may hide a
  // zero byte (or is the last piece of the file): search from the end.
  if (n < sizeof buf_ - 1 && (n == 0 || buf_[n - 1] != '\n')) {
    n = static_cast<std::size_t>(static_cast<const char *>(memrchr(buf_, '\0', sizeof buf_)) - buf_);
  }
  used_ = n + 1;
  piece = std::string_view(buf_, n);
  return n > 0;
}

}  // namespace om::web
