// Owning wrappers for descriptors and streams: every exit path closes what
// was opened, without the caller having to remember.
#pragma once

#include <cstdio>
#include <utility>

#include "platform/Platform.h"

namespace om {

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd &) = delete;
  Fd &operator=(const Fd &) = delete;
  Fd(Fd &&other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd &operator=(Fd &&other) noexcept {
    if (this != &other) Reset(std::exchange(other.fd_, -1));
    return *this;
  }
  ~Fd() { Reset(); }

  int get() const { return fd_; }
  bool ok() const { return fd_ >= 0; }
  int release() { return std::exchange(fd_, -1); }
  // Closes now; returns close's result (0 when nothing was open).
  int Reset(int fd = -1) {
    int rc = 0;
    if (fd_ >= 0) rc = platform::Close(fd_);
    fd_ = fd;
    return rc;
  }

 private:
  int fd_ = -1;
};

class File {
 public:
  File() = default;
  explicit File(std::FILE *fp) : fp_(fp) {}
  File(const File &) = delete;
  File &operator=(const File &) = delete;
  ~File() { Reset(); }

  std::FILE *get() const { return fp_; }
  bool ok() const { return fp_ != nullptr; }
  int Reset() {
    int rc = 0;
    if (fp_) rc = std::fclose(fp_);
    fp_ = nullptr;
    return rc;
  }

 private:
  std::FILE *fp_ = nullptr;
};

}  // namespace om
