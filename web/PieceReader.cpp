#include "web/PieceReader.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Fd.h"
#include "platform/Platform.h"

namespace om::web {

namespace {

constexpr std::size_t kSpare = 8;  // the zero byte and 7 more behind a text

}  // namespace

WholeText::~WholeText() { std::free(data_); }

char *WholeText::release() {
  char *data = data_;
  data_ = nullptr;
  return data;
}

bool WholeText::Read(int fd, const struct stat &st) {
  // A directory reads as empty (its read() fails).
  if (S_ISDIR(st.st_mode)) return true;
  // One byte more than fstat gave, so that a short read ends the file
  // without a read() that returns 0; a file grown meanwhile is read on.
  std::size_t capacity = static_cast<std::size_t>(st.st_size) + 1;
  data_ = static_cast<char *>(om::platform::Malloc(capacity + kSpare));
  if (data_ == nullptr) return false;
  for (;;) {
    const ssize_t n = platform::Read(fd, data_ + size_, capacity - size_);
    if (n < 0) read_error_ = errno;
    if (n <= 0) break;
    size_ += static_cast<std::size_t>(n);
    // Short of what fstat gave: cut short (a signal), not the end, which
    // the next read tells.
    if (size_ < capacity && size_ >= static_cast<std::size_t>(st.st_size)) break;
    if (size_ < capacity) continue;
    const std::size_t grown = capacity * 2;
    char *bigger = grown > capacity ? static_cast<char *>(om::platform::Realloc(data_, grown + kSpare)) : nullptr;
    if (bigger == nullptr) {
      // Read it again through the fixed buffer instead.
      std::free(data_);
      data_ = nullptr;
      size_ = 0;
      if (platform::Seek(fd, 0, SEEK_SET) != 0) return true;  // as a read error: the end
      errno = ENOMEM;
      return false;
    }
    data_ = bigger;
    capacity = grown;
  }
  std::memset(data_ + size_, 0, kSpare);
  has_zero_ = std::memchr(data_, '\0', size_) != nullptr;
  return true;
}

void PieceReader::Fill() {
  const std::size_t left = end_ - start_;
  if (start_ != 0 && left != 0) std::memmove(buf_, buf_ + start_, left);
  start_ = 0;
  end_ = left;
  while (end_ < sizeof buf_) {
    const ssize_t n = platform::Read(fd_, buf_ + end_, sizeof buf_ - end_);
    if (n <= 0) {
      eof_ = true;
      return;
    }
    end_ += static_cast<std::size_t>(n);
    // Enough for the next piece: stop rather than wait for a slow file.
    if (std::memchr(buf_ + left, '\n', end_ - left) != nullptr || end_ >= kPieceMax) return;
  }
}

bool PieceReader::Next(std::string_view &piece) {
  const char *nl = nullptr;
  for (;;) {
    const std::size_t avail = end_ - start_;
    const std::size_t span = avail < kPieceMax ? avail : kPieceMax;
    nl = static_cast<const char *>(std::memchr(buf_ + start_, '\n', span));
    if (nl != nullptr || avail >= kPieceMax || eof_) break;
    Fill();
  }
  const std::size_t avail = end_ - start_;
  const std::size_t n = nl != nullptr ? static_cast<std::size_t>(nl - (buf_ + start_)) + 1
                                      : (avail < kPieceMax ? avail : kPieceMax);
  if (n == 0) return false;
  piece = std::string_view(buf_ + start_, n);
  start_ += n;
  return true;
}

}  // namespace om::web
