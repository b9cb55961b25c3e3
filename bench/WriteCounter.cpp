#include "bench/WriteCounter.h"

#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

bool gCounting = false;
unsigned gCacheWrites = 0;
constexpr char kCache[] = "/tmp/scfgdndf";

void Count(int fd) {
  if (!gCounting) return;
  char link[64], target[4096];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = readlink(link, target, sizeof target - 1);
  const std::size_t k = sizeof kCache - 1;
  if (n >= static_cast<ssize_t>(k) && std::memcmp(target + n - k, kCache, k) == 0) ++gCacheWrites;
}

}  // namespace

extern "C" {
ssize_t __real_write(int fd, const void *buf, size_t len);
ssize_t __real_pwrite(int fd, const void *buf, size_t len, off_t off);
ssize_t __real_pwrite64(int fd, const void *buf, size_t len, off64_t off);

ssize_t __wrap_write(int fd, const void *buf, size_t len) {
  Count(fd);
  return __real_write(fd, buf, len);
}
ssize_t __wrap_pwrite(int fd, const void *buf, size_t len, off_t off) {
  Count(fd);
  return __real_pwrite(fd, buf, len, off);
}
ssize_t __wrap_pwrite64(int fd, const void *buf, size_t len, off64_t off) {
  Count(fd);
  return __real_pwrite64(fd, buf, len, off);
}
}  // extern "C"

namespace bench {

void CountCacheWrites(bool on) {
  gCounting = on;
  gCacheWrites = 0;
}

unsigned CacheWrites() { return gCacheWrites; }

}  // namespace bench
