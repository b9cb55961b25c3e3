/* The page floor: the tables and the template each read whole with one
 * read sized from fstat, the entries indexed as views into them (the entry
 * read last wins), the template written by the same rules as OmPrintHTML
 * (pieces of a line or 1023 bytes, %%KEYWORD%% markers within a piece, a
 * key/value piece cut at its first zero byte), the page gathered in one
 * block. Plain C, shared by the request floor and the cost cases. */
#ifndef OMBENCH_PAGE_FLOOR_H
#define OMBENCH_PAGE_FLOOR_H

#include <stddef.h>
#include <stdint.h>
#include <sys/uio.h>

#ifdef __cplusplus
extern "C" {
#endif

struct text {
  char *data;
  size_t size;
  int zero; /* holds a zero byte: a key/value piece ends there */
};

struct kv {
  const char *key, *value;
  uint32_t klen, vlen;
};

/* The page as a list of parts (views into the files and values), written
 * with writev(). */
struct out {
  struct iovec *v;
  size_t n, cap;
  void *keep[8]; /* blocks the parts point into, freed by floor_write */
  int nkeep;
};

/* 0, or -1 when the file cannot be opened or read. */
int floor_read_whole(const char *path, struct text *t);
/* Cuts the next piece off *p and splits it: 0 at the end, -1 for a
 * comment, else 1. */
int floor_next_entry(const char **p, const char *end, int zero, struct kv *e);
/* Appends a part; `p` must stay until floor_write. */
void floor_put(struct out *o, const char *p, size_t n);
/* Appends the page to `o` (all zero to start): 0, or -1 with the library's
 * message when a file cannot be read. */
int floor_print_page(const char *first, const char *second, const char *tmpl, struct out *o);
/* Writes the parts to `fd` and frees what `o` holds: 0 or -1. */
int floor_write(struct out *o, int fd);

#ifdef __cplusplus
}
#endif

#endif
