// Host build: the sandbox root under which absolute paths are resolved, and
// the host's entries of the system-call table (gathered in HostTable.cpp).
#pragma once

#include <cstddef>
#include <cstdio>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/types.h>
#include <mtd/mtd-user.h>

namespace om::host {

const char *Root();
// "<root>/mtd/mtd<index>.<ext>"
bool SimFilePath(int index, const char *ext, char *out, std::size_t size);
// False while a test has taken unnamed files (O_TMPFILE) away.
bool UnnamedFiles();

// Calls on paths under the root (HostRoot.cpp).
int Open(const char *path, int flags, mode_t mode);
std::FILE *FOpen(const char *path, const char *mode);
int Unlink(const char *path);
int Remove(const char *path);
int Stat(const char *path, struct stat *st);
int LStat(const char *path, struct stat *st);

// Session files (HostFiles.cpp).
int Flush(int fd);
int LinkUnnamed(int fd, const char *path);

// The clock that tests may freeze (HostClock.cpp).
time_t Time();
int GetTimeOfDay(struct timeval *tv);
unsigned Sleep(unsigned seconds);

// The simulated MTD nodes (SimMtd.cpp): descriptors of other files pass
// through to the system.
namespace sim {
int MakeMtdNode(const char *path, int index);
int OpenMtdNode(const char *path, int flags);
// The MTD requests (MEMGETINFO, MEMERASE, MEMGETBADBLOCK); ENOTTY for
// others and for descriptors that are no simulated node.
int Ioctl(int fd, unsigned long request, void *arg);
ssize_t Read(int fd, void *buf, std::size_t len);
ssize_t Write(int fd, const void *buf, std::size_t len);
off_t Seek(int fd, off_t offset, int whence);
int Close(int fd);
}  // namespace sim

}  // namespace om::host
