/*
 * OmCgiHost.h - set-up calls of the host build of libOmCgi.
 *
 * Host builds run the library on a development machine: every absolute
 * path the library uses ("/tmp/...", "/etc/content/...", "/var/log/...",
 * "/proc/wmt/...") is resolved under a sandbox root, and the MTD flash
 * partitions are simulated by image files under "<root>/mtd" that behave
 * like flash: erased bytes read 0xFF, programming can only clear bits,
 * erases cover whole blocks, NAND partitions have bad blocks.
 *
 * This header exists only in host builds; device builds have none of it.
 */
#ifndef OMCGI_HOST_H
#define OMCGI_HOST_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define OMCGI_HOST_API __attribute__((visibility("default")))
#else
#define OMCGI_HOST_API
#endif

/* Sets the sandbox root (an existing or creatable directory) and creates
 * its tmp, var/log, etc/content, proc/wmt/registers and mtd folders.
 * 0 on success, -1 with errno set. Until called, the build's default root
 * is used (OMCGI_HOST_ROOT, empty unless the build set one); without one,
 * the folder of the environment variable OMCGI_HOST_ROOT; without that,
 * absolute paths fail (ENOENT). */
OMCGI_HOST_API int OmHostSetRoot(const char *dir);
/* The current sandbox root; "" when there is none. */
OMCGI_HOST_API const char *OmHostGetRoot(void);

/* Creates (or replaces) the simulated partition of MTD minor `index`:
 * `size` bytes in blocks of `erasesize`, all erased; `type` as in
 * mtd_info_user (4 NAND, 3 NOR, 1 RAM); the blocks numbered in
 * `bad_blocks` are marked bad. NAND partitions program whole pages of 512
 * bytes (see OmHostMtdSetWriteSize); others take any length. 0 or -1. */
OMCGI_HOST_API int OmHostMtdCreate(int index, unsigned size, unsigned erasesize, int type,
                                   const unsigned *bad_blocks, unsigned bad_count);
/* Removes the simulated partition; opening its node then fails (ENODEV). */
OMCGI_HOST_API int OmHostMtdRemove(int index);
/* Sets the page size that writes must be whole multiples of (1: any). */
OMCGI_HOST_API int OmHostMtdSetWriteSize(int index, unsigned writesize);

/* Faults injected into one partition until cleared (OmHostMtdSetFaults(i, 0)). */
enum {
  OMHOST_FAULT_GETINFO = 1u << 0,     /* MEMGETINFO fails (EIO) */
  OMHOST_FAULT_ERASE = 1u << 1,       /* MEMERASE fails (EIO) */
  OMHOST_FAULT_WRITE = 1u << 2,       /* write fails (EIO) */
  OMHOST_FAULT_SHORT_WRITE = 1u << 3, /* write stores only half its length */
  OMHOST_FAULT_READ = 1u << 4,        /* read fails (EIO) */
  OMHOST_FAULT_MKNOD = 1u << 5,       /* creating the node fails (EPERM) */
  OMHOST_FAULT_OPEN = 1u << 6,        /* opening the node fails (EACCES) */
  OMHOST_FAULT_BADBLOCK = 1u << 7     /* MEMGETBADBLOCK fails (EIO) */
};
OMCGI_HOST_API int OmHostMtdSetFaults(int index, unsigned faults);

/* Ends the calling process with _exit(137), as a power cut would, just
 * before the n-th erase or write (counted from 1) on the partition;
 * 0 turns it off. The count is kept in the partition's state, so it spans
 * processes. */
OMCGI_HOST_API int OmHostMtdCrashAt(int index, unsigned n);

/* What has been done to a partition since it was created or its counters
 * were reset. */
typedef struct OmHostMtdStats {
  uint32_t erases;        /* MEMERASE requests that succeeded */
  uint32_t erased_blocks; /* blocks erased by them */
  uint32_t writes;        /* write calls that stored data */
  uint32_t bytes_written;
  uint32_t reads;
  uint32_t getinfo;       /* MEMGETINFO requests */
  uint32_t badblock_queries;
} OmHostMtdStats;
OMCGI_HOST_API int OmHostMtdGetStats(int index, OmHostMtdStats *out);
OMCGI_HOST_API int OmHostMtdResetStats(int index);

/* Geometry of a simulated partition; -1 when it does not exist. */
typedef struct OmHostMtdGeometry {
  uint32_t size, erasesize, writesize;
  int32_t type;
  uint32_t faults, crash_at;
  uint32_t bad_count;
  uint32_t bad_blocks[64];
} OmHostMtdGeometry;
OMCGI_HOST_API int OmHostMtdGetGeometry(int index, OmHostMtdGeometry *out);
/* The path of the partition's image file under the root. */
OMCGI_HOST_API int OmHostMtdImagePath(int index, char *out, unsigned size);

/* The clock of the library. With `fake` set, the time is `now` (seconds
 * since the epoch, microseconds 0) and every back-off sleep advances it
 * instead of waiting; with `fake` clear, the real clock is used. */
OMCGI_HOST_API void OmHostSetClock(int fake, long long now);
/* Seconds slept (or skipped on a fake clock) by this process so far. */
OMCGI_HOST_API unsigned OmHostSleptSeconds(void);
/* Kept for programs built against earlier releases; it has no effect. An
 * operation's node is marked from the moment it appears at its path, so an
 * unmarked node that no process holds open is removed at once. */
OMCGI_HOST_API void OmHostSetNodeGrace(unsigned seconds);
/* How long (milliseconds) a session call waits for another process's lock
 * on a slot file or on the slot names before it gives up (EAGAIN); 2000
 * unless set, as on the device. */
OMCGI_HOST_API void OmHostSetLockWait(unsigned millis);

/* The library's brief waits (nanosleep of a few milliseconds while another
 * process holds a lock or node for a moment). With `wait` clear they return
 * at once, still counted, so that a test that holds the other process runs
 * the waiting one to the end of its bounded waits without waiting; set by
 * default. */
OMCGI_HOST_API void OmHostSetBriefWaits(int wait);
/* Flushes of session files to storage (fsync). With `wait` clear they
 * return at once, for fuzzing and stress runs that do not test durability;
 * set by default. */
OMCGI_HOST_API void OmHostSetFlush(int wait);
/* With `supported` clear, opening an unnamed file in a folder (O_TMPFILE)
 * fails with EOPNOTSUPP, as on a file system that has none (JFFS2); set by
 * default. */
OMCGI_HOST_API void OmHostSetUnnamedFiles(int supported);

/* The library's system calls by kind, in the order of its call table. */
enum OmHostCall {
  OMHOST_CALL_OPEN,  /* open(2) of a path */
  OMHOST_CALL_FOPEN,  /* fopen(3) of a path */
  OMHOST_CALL_UNLINK,
  OMHOST_CALL_REMOVE,
  OMHOST_CALL_STAT,
  OMHOST_CALL_LSTAT,
  OMHOST_CALL_FSTAT,
  OMHOST_CALL_MKNOD,  /* mknod(2) of an MTD node */
  OMHOST_CALL_OPEN_NODE,  /* open(2) of an MTD node */
  OMHOST_CALL_IOCTL,  /* ioctl(2): MTD requests, SIOCGIFHWADDR */
  OMHOST_CALL_READ,
  OMHOST_CALL_WRITE,
  OMHOST_CALL_WRITEV,
  OMHOST_CALL_PREAD,
  OMHOST_CALL_PWRITE,
  OMHOST_CALL_LSEEK,
  OMHOST_CALL_CLOSE,
  OMHOST_CALL_FCNTL,  /* fcntl(2) record locks */
  OMHOST_CALL_LOCKF,
  OMHOST_CALL_FTRUNCATE,
  OMHOST_CALL_FUTIMENS,
  OMHOST_CALL_FSYNC,  /* fsync(2) of a session file */
  OMHOST_CALL_FCHMOD,
  OMHOST_CALL_LINK,  /* linkat(2) of an unnamed file */
  OMHOST_CALL_GETRANDOM,
  OMHOST_CALL_RAND,  /* rand(3) of the back-off */
  OMHOST_CALL_SRAND,  /* srand(3) */
  OMHOST_CALL_SHMGET,
  OMHOST_CALL_SHMAT,
  OMHOST_CALL_SHMCTL,
  OMHOST_CALL_SHMDT,
  OMHOST_CALL_SOCKET,
  OMHOST_CALL_GETENV,  /* getenv(3) */
  OMHOST_CALL_READ_INPUT,  /* fread(3) of standard input */
  OMHOST_CALL_TIME,  /* time(2) */
  OMHOST_CALL_GETTIMEOFDAY,
  OMHOST_CALL_CLOCK_GETTIME,
  OMHOST_CALL_SLEEP,  /* sleep(3) of a back-off */
  OMHOST_CALL_NANOSLEEP,  /* nanosleep(2) of a brief wait */
  OMHOST_CALL_GETEUID,
  OMHOST_CALL_SIGPROCMASK,
  OMHOST_CALL_SIGTIMEDWAIT,
  OMHOST_CALL_MALLOC,  /* malloc(3) */
  OMHOST_CALL_CALLOC,
  OMHOST_CALL_REALLOC,
  OMHOST_CALL_EXIT,  /* exit(3) after a refused request */
  OMHOST_CALL_GETPID,
  OMHOST_CALL_HELD_OPEN,  /* the look under /proc for a holder of an unmarked node */
  OMHOST_CALL_COUNT
};
/* Fails calls of kind `call` made by this process: counted from the next
 * one (1), the `nth` and the `times - 1` after it return the call's failure
 * value (-1; NULL for fopen, getenv and the allocations; (void *) -1 for
 * shmat) with errno `err`. With `err` EINTR the library makes the call
 * again, as after a real signal, and that call counts too. `nth` or `times`
 * 0 clears the kind. Calls that have no failure to report (rand, srand,
 * sleep, geteuid, exit, getpid) are counted but never failed. 0, or -1 (EINVAL)
 * for an unknown kind. */
OMCGI_HOST_API int OmHostFailCall(int call, unsigned long nth, unsigned long times, int err);
/* Cuts transfers short: of the read, write, pread, pwrite and read_input
 * calls of kind `call`, the `nth` from now and the `times - 1` after it move
 * at most `most` bytes (0: the end of the file for a read), as a signal or a
 * full device may make them. 0, or -1 (EINVAL) for a kind that moves no
 * bytes. Cleared by OmHostClearCallFaults. */
OMCGI_HOST_API int OmHostShortCall(int call, unsigned long nth, unsigned long times, size_t most);
/* What a stop point does: the process stops (SIGSTOP) and goes on when it
 * is sent SIGCONT, or it is killed (SIGKILL) there. */
enum OmHostAt { OMHOST_AT_STOP, OMHOST_AT_KILL };
/* Sets the stop point of kind `call`: the `nth` call of that kind from now,
 * before it is made (`after` 0) or once it has returned (`after` 1), with
 * errno as the call left it. One point a kind; `nth` 0 clears it. A process
 * started with OMHOST_CALLS in its environment takes its faults, short
 * transfers and stop points from there, read at its first call: words apart
 * by spaces or commas, each one of "fail=KIND:NTH:TIMES:ERRNO",
 * "short=KIND:NTH:TIMES:MOST", "stop=KIND:NTH[:after]",
 * "kill=KIND:NTH[:after]" (KIND a number of enum OmHostCall) and
 * "count=PATH", where the process writes "KIND COUNT" lines at exit. 0, or
 * -1 (EINVAL). */
OMCGI_HOST_API int OmHostStopAt(int call, unsigned long nth, int after, int action);
/* Clears every fault, short transfer and stop point. */
OMCGI_HOST_API void OmHostClearCallFaults(void);
/* Calls of kind `call` this process has made so far, failed ones included. */
OMCGI_HOST_API unsigned long OmHostCallCount(int call);
/* The function the library calls instead of exit(3) when it ends the
 * process (a refused request); it should not return (longjmp out of it),
 * and when it does the process ends with _exit(status). NULL: exit(3). */
OMCGI_HOST_API void OmHostSetExit(void (*exit_fn)(int status));
/* The library's random source (getrandom) gives these `count` bytes, in
 * order, before the system's own, so that a test knows what a session id
 * is drawn from; a call of the source gets at most what is left of them.
 * Up to 256 bytes; `count` 0 forgets them. 0, or -1 (EINVAL). */
OMCGI_HOST_API int OmHostSetRandom(const unsigned char *bytes, size_t count);
/* The hardware address of a network interface as the library's
 * SIOCGIFHWADDR request finds it: once any is set, the request is answered
 * from the set ones (ENODEV for other names) instead of the system's.
 * `mac` (6 bytes) NULL forgets `name`; `name` NULL forgets all and hands
 * the request back to the system. Up to 4 names. 0, or -1 (EINVAL, ENOSPC). */
OMCGI_HOST_API int OmHostSetInterfaceAddress(const char *name, const unsigned char *mac);

#ifdef __cplusplus
}
#endif

#endif /* OMCGI_HOST_H */
