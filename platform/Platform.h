// The seam between the library and the operating system.
//
// Every system call the library makes goes through these functions: files,
// device nodes, MTD partitions, locks, the shared block, sockets, the CGI
// environment and standard input, randomness, memory and the clock. They
// call the entries of the platform's table (platform/Syscalls.h) and retry
// a call that a signal interrupted (EINTR), here and nowhere else; the
// device table makes the real calls, the host table resolves absolute paths
// under a sandbox root, simulates MTD partitions and lets tests fail calls.
// Code outside platform/ never knows which.
#pragma once

#include <csignal>
#include <cstddef>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sys/ipc.h>
#include <sys/shm.h>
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
// Whether a process other than this one has the node described by `st`
// open: 1, 0, or -1 when that cannot be told. Looks at every process's
// descriptors: for the rare node that carries no mark only.
int NodeHeldOpen(const struct stat &st);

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
// opened unnamed in a folder (O_TMPFILE), or the file open on `fd` under
// another name, the name `path`, which must not exist yet (EEXIST
// otherwise).
int Flush(int fd);
int LinkUnnamed(int fd, const char *path);

// The status, locks, positioned transfers and times of an open file.
int FStat(int fd, struct stat *st);
// fcntl(2) with a lock record (F_GETLK, F_SETLK, F_SETLKW, F_OFD_*).
int FcntlLock(int fd, int cmd, struct flock *lock);
int LockF(int fd, int cmd, off_t length);
ssize_t PRead(int fd, void *buf, std::size_t len, off_t offset);
ssize_t PWrite(int fd, const void *buf, std::size_t len, off_t offset);
int FTruncate(int fd, off_t length);
int FUtimens(int fd, const struct timespec times[2]);
int FChmod(int fd, mode_t mode);

// getrandom(2); rand(3) and srand(3) for the back-off.
ssize_t GetRandom(void *buf, std::size_t len, unsigned flags);
int Rand();
void SRand(unsigned seed);

// The System V shared memory calls.
int ShmGet(key_t key, std::size_t size, int flags);
void *ShmAt(int id, const void *at, int flags);
int ShmCtl(int id, int cmd, struct shmid_ds *ds);
int ShmDt(const void *at);

// A socket, and ioctl(2) on it (the hardware address of an interface).
int Socket(int domain, int type, int protocol);
int Ioctl(int fd, unsigned long request, void *arg);

// The CGI environment and the request body on standard input: ReadInput
// reads as fread(3) from stdin, 0 at the end or on an error.
const char *GetEnv(const char *name);
std::size_t ReadInput(void *buf, std::size_t len);

// The process: its effective user, its signal mask, its memory (what these
// return is released with std::free), and exit(3).
uid_t GetEUid();
pid_t GetPid();
int SigProcMask(int how, const sigset_t *set, sigset_t *old);
int SigTimedWait(const sigset_t *set, siginfo_t *info, const struct timespec *timeout);
void *Malloc(std::size_t size);
void *Calloc(std::size_t count, std::size_t size);
void *Realloc(void *p, std::size_t size);
[[noreturn]] void Exit(int status);

// The clock and the back-off sleep.
time_t Now();
int GetTimeOfDay(struct timeval *tv);
int ClockGetTime(clockid_t clock, struct timespec *ts);
void SleepSeconds(unsigned seconds);
// A short real pause, for waits that last milliseconds.
void PauseMillis(unsigned ms);
// How long, in milliseconds, a wait for another process's lock on a
// session file may last before the call gives up.
unsigned LockWaitMillis();

}  // namespace om::platform

// The calls on the table, inline.
#include "platform/Seam.h"
