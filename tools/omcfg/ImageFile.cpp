#include "ImageFile.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "OmCgi.h"

namespace omcfg {
namespace {

std::string Why(const std::string &what) { return what + ": " + std::strerror(errno); }

bool ReadAll(int fd, std::vector<unsigned char> &out, std::size_t size) {
  out.resize(size);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::read(fd, out.data() + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  out.resize(done);
  return true;
}

bool WriteAll(int fd, const unsigned char *data, std::size_t size) {
  for (std::size_t done = 0; done < size;) {
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// The whole file, refused when it is not a regular file of at least one image.
bool ReadWhole(const std::string &path, std::vector<unsigned char> &data, mode_t &mode, std::string &why) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    why = Why("cannot open the image file " + path);
    return false;
  }
  struct stat st;
  bool ok = ::fstat(fd, &st) == 0;
  if (!ok) {
    why = Why("cannot read the image file " + path);
  } else if (!S_ISREG(st.st_mode)) {
    why = "the image file " + path + " is not a regular file";
    ok = false;
  } else if (!ReadAll(fd, data, static_cast<std::size_t>(st.st_size))) {
    why = Why("cannot read the image file " + path);
    ok = false;
  } else if (data.size() < OM_SYS_CFG_SIZE) {
    why = "the image file " + path + " holds " + std::to_string(data.size()) +
          " bytes; a configuration image is 8192 (omflash read 4 FILE makes one)";
    ok = false;
  }
  mode = st.st_mode & 07777;
  ::close(fd);
  return ok;
}

}  // namespace

bool ReadImageFile(const std::string &path, unsigned char *image, std::string &why) {
  std::vector<unsigned char> data;
  mode_t mode;
  if (!ReadWhole(path, data, mode, why)) return false;
  std::memcpy(image, data.data(), OM_SYS_CFG_SIZE);
  return true;
}

bool WriteImageFile(const std::string &path, const unsigned char *image, std::string &why) {
  std::vector<unsigned char> data;
  mode_t mode;
  if (!ReadWhole(path, data, mode, why)) return false;
  std::memcpy(data.data(), image, OM_SYS_CFG_SIZE);
  std::string temp = path + ".XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) {
    why = Why("cannot make a new file beside " + path);
    return false;
  }
  bool ok = ::fchmod(fd, mode) == 0 && WriteAll(fd, data.data(), data.size()) && ::fsync(fd) == 0;
  if (!ok) why = Why("cannot write " + temp);
  if (::close(fd) != 0 && ok) {
    why = Why("cannot write " + temp);
    ok = false;
  }
  if (ok && ::rename(temp.c_str(), path.c_str()) != 0) {
    why = Why("cannot put the new image in place of " + path);
    ok = false;
  }
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

}  // namespace omcfg
