#include "web/PieceReader.h"

#include <cerrno>
#include <cstdio>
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

void ReportReadError(const char *path) {
  const int saved = errno;
  std::fprintf(stderr, "read %s: %s\n", path, std::strerror(saved));
  errno = saved;
}

WholeText::~WholeText() { std::free(data_); }

char *WholeText::release() {
  char *data = data_;
  data_ = nullptr;
  return data;
}

Held WholeText::Read(int fd, const struct stat &st) {
  // A directory has no text: its read() would fail with EISDIR.
  if (S_ISDIR(st.st_mode)) {
    errno = EISDIR;
    return Held::kFailed;
  }
  // One byte more than fstat gave, so that a read that stops short once
  // the whole size is in ends the file without a read() that returns 0; a
  // read that stops short before that is only a short read, and the next
  // one goes on. A file grown meanwhile is read on.
  const auto expected = static_cast<std::size_t>(st.st_size);
  std::size_t capacity = expected + 1;
  data_ = static_cast<char *>(om::platform::Malloc(capacity + kSpare));
  if (data_ == nullptr) {
    errno = ENOMEM;
    return Held::kNoMemory;
  }
  for (;;) {
    const ssize_t n = platform::Read(fd, data_ + size_, capacity - size_);
    if (n < 0) {
      Drop();
      return Held::kFailed;
    }
    if (n == 0) break;
    size_ += static_cast<std::size_t>(n);
    if (size_ < capacity) {
      if (size_ >= expected) break;
      continue;
    }
    const std::size_t grown = capacity * 2;
    char *bigger = grown > capacity ? static_cast<char *>(om::platform::Realloc(data_, grown + kSpare)) : nullptr;
    if (bigger == nullptr) {
      // Read it again through the fixed buffer instead, from the start.
      Drop();
      if (platform::Seek(fd, 0, SEEK_SET) != 0) return Held::kFailed;
      errno = ENOMEM;
      return Held::kNoMemory;
    }
    data_ = bigger;
    capacity = grown;
  }
  std::memset(data_ + size_, 0, kSpare);
  has_zero_ = std::memchr(data_, '\0', size_) != nullptr;
  return Held::kWhole;
}

void WholeText::Drop() {
  const int saved = errno;
  std::free(data_);
  data_ = nullptr;
  size_ = 0;
  errno = saved;
}

void PieceReader::Fill() {
  const std::size_t left = end_ - start_;
  if (start_ != 0 && left != 0) std::memmove(buf_, buf_ + start_, left);
  start_ = 0;
  end_ = left;
  while (end_ < sizeof buf_) {
    const ssize_t n = platform::Read(fd_, buf_ + end_, sizeof buf_ - end_);
    if (n <= 0) {
      if (n < 0) error_ = errno;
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
  // After a failed read nothing more is handed out: what it left would
  // pass for the last piece.
  if (error_ != 0) {
    errno = error_;
    return false;
  }
  if (n == 0) return false;
  piece = std::string_view(buf_ + start_, n);
  start_ += n;
  return true;
}

}  // namespace om::web
