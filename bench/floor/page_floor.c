/* Builds a page from two KEY=VALUE files and a template without copying their text again. Both
   tables are read whole and cut into entries that point into the file blocks, and one hash index
   is then built over them. The template is scanned piece by piece, its text and the looked-up
   values joining a list of parts. The file blocks pass to that list, so the parts stay valid until
   the write frees them. */
#define _POSIX_C_SOURCE 200809L
#include "bench/floor/page_floor.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

int floor_read_whole(const char *path, struct text *t) {
  struct stat st;
  size_t cap, n = 0;
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  t->data = NULL;
  t->size = 0;
  t->zero = 0;
  if (fd < 0) return -1;
  if (fstat(fd, &st) != 0) {
    close(fd);
    return -1;
  }
  /* The extra byte lets a single read show the end: a 100-byte file gets cap 101, the read returns
     100, and the loop stops. A file that reports size 0 or has grown fills cap, which then
     doubles. */
  cap = (size_t)st.st_size + 1;
  t->data = malloc(cap + 32);
  if (t->data == NULL) {
    close(fd);
    return -1;
  }
  for (;;) {
    ssize_t r = read(fd, t->data + n, cap - n);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    n += (size_t)r;
    if (n < cap) break;
    cap *= 2;
    t->data = realloc(t->data, cap + 32);
    if (t->data == NULL) {
      close(fd);
      return -1;
    }
  }
  close(fd);
  memset(t->data + n, 0, 32); /* 16-byte loads and 8-byte hash loads stay inside */
  t->size = n;
  t->zero = memchr(t->data, 0, n) != NULL;
  return 0;
}

int floor_next_entry(const char **p, const char *end, int zero, struct kv *e) {
  const char *s = *p, *lim, *k, *q, *stop;
  if (s >= end) return 0;
  lim = end - s < 1023 ? end : s + 1023;
  if (zero) { /* rare: a piece ends at its first zero byte */
    const char *nl = memchr(s, '\n', (size_t)(lim - s)), *z;
    lim = nl != NULL ? nl + 1 : lim;
    *p = lim;
    /* *p already stands behind the newline, so the rest of the piece after the zero byte is
       dropped and not read as an entry of its own. */
    z = memchr(s, 0, (size_t)(lim - s));
    if (z != NULL) lim = z;
  }
  if (*s == ' ' || *s == '\t' || *s == '#') {
    for (k = s; k < lim && (*k == ' ' || *k == '\t'); ++k) {
    }
    if (k < lim && *k == '#') {
      if (!zero) {
        const char *nl = memchr(k, '\n', (size_t)(lim - k));
        *p = nl != NULL ? nl + 1 : lim;
      }
      return -1;
    }
  }
  /* Leading "=" signs are not part of the key: "==A=1" gives key A and value 1. */
  for (k = s; k < lim && *k == '='; ++k) {
  }
#if defined(__SSE2__)
  /* The first "=" or newline, 16 bytes at a time (the text has 32 zero
   * bytes behind it). */
  for (q = k;; q += 16) {
    const __m128i c = _mm_loadu_si128((const __m128i *)q);
    const unsigned m = (unsigned)_mm_movemask_epi8(
        _mm_or_si128(_mm_cmpeq_epi8(c, _mm_set1_epi8('=')), _mm_cmpeq_epi8(c, _mm_set1_epi8('\n'))));
    if (m != 0) {
      q += __builtin_ctz(m);
      break;
    }
    if (q + 16 >= lim) {
      q = lim;
      break;
    }
  }
  /* A 16-byte load may find its match beyond lim, in bytes that belong to the next piece. */
  if (q > lim) q = lim;
#else
  for (q = k; q < lim && *q != '=' && *q != '\n'; ++q) {
  }
#endif
  e->key = k;
  if (q == lim || *q == '\n') { /* no "=": the key takes the newline too */
    stop = q < lim ? q + 1 : lim;
    if (!zero) *p = stop;
    e->klen = (uint32_t)(stop - k);
    e->value = stop;
    e->vlen = 0;
    return 1;
  }
  e->klen = (uint32_t)(q - k);
  e->value = q + 1;
  {
    const char *nl;
#if defined(__SSE2__)
    for (nl = q + 1;; nl += 16) {
      const unsigned m =
          (unsigned)_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128((const __m128i *)nl), _mm_set1_epi8('\n')));
      if (m != 0) {
        nl += __builtin_ctz(m);
        break;
      }
      if (nl + 16 >= lim) {
        nl = lim;
        break;
      }
    }
    if (nl >= lim) nl = NULL;
#else
    nl = memchr(q + 1, '\n', (size_t)(lim - q - 1));
#endif
    if (!zero) *p = nl != NULL ? nl + 1 : lim;
    e->vlen = (uint32_t)((nl != NULL ? nl : lim) - q - 1);
  }
  return 1;
}

/* Keys lie in buffers with 8 spare bytes behind them, so a key of up to 8
 * bytes is one load, masked to its length. */
static uint32_t hash(const char *p, size_t n) {
  uint64_t h = 0x9e3779b97f4a7c15ull ^ n, w;
  while (n > 8) {
    memcpy(&w, p, 8);
    h = (h ^ w) * 0xff51afd7ed558ccdull;
    h ^= h >> 29;
    p += 8;
    n -= 8;
  }
  memcpy(&w, p, 8);
  /* Shifting by 64 is undefined in C, so an empty key is handled apart. For n = 3 the shift is 40
     and the mask keeps 24 bits. */
  w = n == 0 ? 0 : w & (~0ull >> (64 - 8 * n));
  h = (h ^ w) * 0xc4ceb9fe1a85ec53ull;
  h ^= h >> 32;
  return (uint32_t)h;
}

/* Entry i has its view in e[i] and its hash in hashes[i]. slot is an open-addressed index over
   both, where 0 means free; its size is a power of two, so mask can replace a division. */
struct table {
  struct kv *e;
  uint32_t *hashes;
  size_t count, cap;
  uint32_t *slot; /* entry + 1 */
  size_t mask;
};

static int index_text(struct table *t, const struct text *x) {
  const char *p = x->data, *end = x->data + x->size;
  struct kv e;
  int r;
  while ((r = floor_next_entry(&p, end, x->zero, &e)) != 0) {
    if (r < 0) continue;
    if (t->count == t->cap) {
      t->cap = t->cap ? t->cap * 2 : 256;
      t->e = realloc(t->e, t->cap * sizeof *t->e);
      t->hashes = realloc(t->hashes, t->cap * sizeof *t->hashes);
      if (t->e == NULL || t->hashes == NULL) return -1;
    }
    t->hashes[t->count] = hash(e.key, e.klen);
    t->e[t->count++] = e;
  }
  return 0;
}

static int build(struct table *t) {
  /* At least twice as many slots as entries keeps some free, which ends every probe here and in
     find(). 300 entries get 1024 slots. */
  size_t cap = 16, n;
  while (cap < t->count * 2) cap *= 2;
  t->slot = calloc(cap, sizeof *t->slot);
  if (t->slot == NULL) return -1;
  t->mask = cap - 1;
  for (n = t->count; n-- > 0;) { /* the entry read last wins */
    size_t i = t->hashes[n] & t->mask;
    for (; t->slot[i] != 0; i = (i + 1) & t->mask) {
      const struct kv *o = &t->e[t->slot[i] - 1];
      if (t->hashes[t->slot[i] - 1] == t->hashes[n] && o->klen == t->e[n].klen &&
          memcmp(o->key, t->e[n].key, o->klen) == 0)
        break;
    }
    /* A slot already taken here holds a later entry with the same key, so the earlier one is left
       out. */
    if (t->slot[i] == 0) t->slot[i] = (uint32_t)(n + 1);
  }
  return 0;
}

static const struct kv *find(const struct table *t, const char *k, size_t n) {
  const uint32_t h = hash(k, n);
  size_t i;
  for (i = h & t->mask; t->slot[i] != 0; i = (i + 1) & t->mask) {
    const struct kv *e = &t->e[t->slot[i] - 1];
    if (t->hashes[t->slot[i] - 1] == h && e->klen == n && memcmp(e->key, k, n) == 0) return e;
  }
  return NULL;
}

void floor_put(struct out *o, const char *p, size_t n) {
  if (n == 0) return;
  if (o->n != 0 && (const char *)o->v[o->n - 1].iov_base + o->v[o->n - 1].iov_len == p) {
    o->v[o->n - 1].iov_len += n; /* follows on in memory: one part */
    return;
  }
  if (o->n == o->cap) {
    o->cap = o->cap ? o->cap * 2 : 256;
    o->v = realloc(o->v, o->cap * sizeof *o->v);
    if (o->v == NULL) abort();
  }
  o->v[o->n].iov_base = (void *)p;
  o->v[o->n++].iov_len = n;
}

int floor_write(struct out *o, int fd) {
  size_t first = 0;
  int rc = 0;
  while (first < o->n) {
    const int count = o->n - first > 1024 ? 1024 : (int)(o->n - first);
    ssize_t w = writev(fd, o->v + first, count);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      rc = -1;
      break;
    }
    while (first < o->n && (size_t)w >= o->v[first].iov_len) w -= (ssize_t)o->v[first++].iov_len;
    /* Part of a block may have gone out: with parts of 10 and 20 bytes and w = 15, the first is
       passed and the second resumes 5 bytes in with 15 left. */
    if (first < o->n) {
      o->v[first].iov_base = (char *)o->v[first].iov_base + w;
      o->v[first].iov_len -= (size_t)w;
    }
  }
  while (o->nkeep > 0) free(o->keep[--o->nkeep]);
  free(o->v);
  o->v = NULL;
  o->n = o->cap = 0;
  return rc;
}

int floor_print_page(const char *first, const char *second, const char *tmpl, struct out *o) {
  struct text a = {0}, b = {0}, page = {0};
  struct table t;
  const char *p, *end;
  int rc = -1;
  memset(&t, 0, sizeof t);
  if (floor_read_whole(first, &a) != 0) {
    fprintf(stderr, "No such file or directory. (%s)\n", first);
    goto done;
  }
  if (floor_read_whole(second, &b) != 0) {
    fprintf(stderr, "No such file or directory. (%s)\n", second);
    goto done;
  }
  /* The second file is indexed after the first, so its value wins for a key found in both. */
  if (index_text(&t, &a) != 0 || index_text(&t, &b) != 0 || build(&t) != 0) goto done;
  if (floor_read_whole(tmpl, &page) != 0) {
    fprintf(stderr, "The file doesn't exist. (%s)\n", tmpl);
    goto done;
  }
  p = page.data;
  end = page.data + page.size;
  while (p < end) {
    /* One piece: up to its newline or 1023 bytes. Newlines and "%" are
     * found 16 bytes at a time (the text has 32 zero bytes behind it). */
    const char *const lim = end - p < 1023 ? end : p + 1023;
    /* seg is where text not yet put out begins. For "Hi %%NAME%%!" and a newline, "Hi " goes out
       at the first marker, NAME is looked up at the second, and "!" with the newline follows at
       piece_done. */
    const char *seg = p, *q = p, *stop = lim;
    int keyword = 0;
    unsigned skip = 0; /* the second "%" of a marker opens the next chunk */
    for (; q < lim; q += 16) {
#if defined(__SSE2__)
      const __m128i c = _mm_loadu_si128((const __m128i *)q);
      unsigned m = (unsigned)_mm_movemask_epi8(
          _mm_or_si128(_mm_cmpeq_epi8(c, _mm_set1_epi8('\n')), _mm_cmpeq_epi8(c, _mm_set1_epi8('%'))));
#else
      unsigned m = 0, i;
      for (i = 0; i < 16; ++i) m |= (unsigned)(q[i] == '\n' || q[i] == '%') << i;
#endif
      m &= ~skip;
      skip = 0;
      /* Drops matches beyond the piece: with 5 bytes left the mask is 31, which keeps bits 0 to 4. */
      if (lim - q < 16) m &= (1u << (lim - q)) - 1;
      while (m != 0) {
        const char *x = q + __builtin_ctz(m);
        m &= m - 1;
        if (*x == '\n') {
          stop = x + 1;
          goto piece_done;
        }
        if (x + 1 < lim && x[1] == '%') {
          if (keyword) {
            const struct kv *e = find(&t, seg, (size_t)(x - seg));
            /* An unknown keyword is printed as its bare name, without the "%%" around it. */
            if (e != NULL)
              floor_put(o, e->value, e->vlen);
            else
              floor_put(o, seg, (size_t)(x - seg));
          } else {
            floor_put(o, seg, (size_t)(x - seg));
          }
          keyword = !keyword;
          seg = x + 2;
          if (x + 1 < q + 16)
            m &= ~(1u << (x + 1 - q));
          else
            skip = 1;
        }
      }
    }
  piece_done:
    /* Text behind an unclosed marker goes out here as well. keyword starts at 0 again in the next
       piece, so a marker cannot span two. */
    floor_put(o, seg, (size_t)(stop - seg));
    p = stop;
  }
  rc = 0;
  /* The page's parts point into these until it is written. */
  o->keep[o->nkeep++] = a.data;
  /* Each page takes three of the eight places in keep, so one list can hold two pages at most
     before floor_write empties it. */
  o->keep[o->nkeep++] = b.data;
  o->keep[o->nkeep++] = page.data;
  /* The list owns the blocks now; the NULLs keep the shared cleanup below from freeing them too. */
  a.data = b.data = page.data = NULL;
done:
  free(a.data);
  free(b.data);
  free(page.data);
  free(t.e);
  free(t.hashes);
  free(t.slot);
  return rc;
}
