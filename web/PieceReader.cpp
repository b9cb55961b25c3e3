#include "web/PieceReader.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

#include "platform/Fd.h"
#include "platform/Platform.h"

namespace om::web {

namespace {

// Folders where any local user may create files: a table that a page
// program keeps there is as exposed as the device's own files in /tmp.
bool InSharedFolder(const char *path) {
  return std::strncmp(path, "/tmp/", 5) == 0 || std::strncmp(path, "/var/tmp/", 9) == 0;
}

}  // namespace

int OpenTextFile(const char *path, Folder folder) {
  const bool shared = folder == Folder::kShared || InSharedFolder(path);
  // O_NONBLOCK only for the open itself, which blocks on a FIFO.
  Fd fd(platform::Open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | (shared ? O_NOFOLLOW : 0)));
  if (!fd.ok()) return -1;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return -1;
  if (!S_ISREG(st.st_mode) && (shared || !S_ISDIR(st.st_mode))) {
    fd.Reset();
    errno = EINVAL;
    return -1;
  }
  const int fl = ::fcntl(fd.get(), F_GETFL);
  if (fl < 0 || ::fcntl(fd.get(), F_SETFL, fl & ~O_NONBLOCK) != 0) return -1;
  return fd.release();
}

void PieceReader::Fill() {
  const std::size_t left = end_ - start_;
  if (start_ != 0 && left != 0) std::memmove(buf_, buf_ + start_, left);
  start_ = 0;
  end_ = left;
  while (end_ < sizeof buf_) {
    const ssize_t n = platform::Read(fd_, buf_ + end_, sizeof buf_ - end_);
    if (n < 0 && errno == EINTR) continue;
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
