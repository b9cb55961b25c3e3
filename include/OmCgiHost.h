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
 * is used. */
OMCGI_HOST_API int OmHostSetRoot(const char *dir);
/* The current sandbox root. */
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
/* How old (real clock, seconds) an unmarked node left by a dead operation
 * must be before an operation that finds it removes it; 3 unless set. */
OMCGI_HOST_API void OmHostSetNodeGrace(unsigned seconds);

/* Flushes of session files to storage (fsync). With `wait` clear they
 * return at once, for fuzzing and stress runs that do not test durability;
 * set by default. */
OMCGI_HOST_API void OmHostSetFlush(int wait);
/* With `supported` clear, opening an unnamed file in a folder (O_TMPFILE)
 * fails with EOPNOTSUPP, as on a file system that has none (JFFS2); set by
 * default. */
OMCGI_HOST_API void OmHostSetUnnamedFiles(int supported);

#ifdef __cplusplus
}
#endif

#endif /* OMCGI_HOST_H */
