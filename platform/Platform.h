// The seam between the library and the operating system.
//
// Everything the library does to files, device nodes, MTD partitions and the
// clock goes through these calls. The device build maps them onto the real
// system calls; the host build resolves absolute paths under a sandbox root
// and simulates MTD partitions. Code outside platform/ never knows which.
#pragma once

#include <cstddef>
#include <cstdio>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <mtd/mtd-user.h>

namespace om::platform {

// Where the absolute path `path` lives on this platform, written to `out`.
// Returns false (errno ENAMETOOLONG) when it does not fit.
bool ResolvePath(const char *path, char *out, std::size_t size);

// open(2), fopen(3), unlink(2), remove(3), stat(2), lstat(2), mkdir(2)
// on a resolved path.
int Open(const char *path, int flags, mode_t mode = 0);
std::FILE *FOpen(const char *path, const char *mode);
int Unlink(const char *path);
int Remove(const char *path);
int Stat(const char *path, struct stat *st);
int LStat(const char *path, struct stat *st);

// Creates the character-device node of MTD minor `index` (major 90) at
// `path`, permission bits clear. Fails with EEXIST when the path exists.
int MakeMtdNode(const char *path, int index);
// Opens a node made by MakeMtdNode (O_NOFOLLOW is added).
int OpenMtdNode(const char *path, int flags);
// Whether `st` (lstat of `path`) is a node such as MakeMtdNode makes.
bool IsMtdNode(const char *path, const struct stat &st);
// Whether the node described by `st` was made longer ago than an
// operation needs from creating its node to marking it as its own.
bool NodePastGrace(const struct stat &st);

// The MTD requests and the descriptor calls used on an open node.
int MtdGetInfo(int fd, mtd_info_user *info);
int MtdErase(int fd, const erase_info_user *erase);
int MtdGetBadBlock(int fd, long long offset);
ssize_t Read(int fd, void *buf, std::size_t len);
ssize_t Write(int fd, const void *buf, std::size_t len);
// writev(2) on a stream (never an MTD node): page output.
ssize_t WriteV(int fd, const struct iovec *iov, int count);
off_t Seek(int fd, off_t offset, int whence);
int Close(int fd);

// Session files: flushing a file to storage (fsync), and giving a file
// opened unnamed in a folder (O_TMPFILE) the name `path`, which must not
// exist yet (EEXIST otherwise).
int Flush(int fd);
int LinkUnnamed(int fd, const char *path);

// The clock and the back-off sleep.
time_t Now();
int GetTimeOfDay(struct timeval *tv);
void SleepSeconds(unsigned seconds);
// A short real pause, for waits that last milliseconds.
void PauseMillis(unsigned ms);

}  // namespace om::platform
