#define _POSIX_C_SOURCE 200809L
#include "bench/floor/page_floor.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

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
  cap = (size_t)st.st_size + 1;
  t->data = malloc(cap + 8);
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
    t->data = realloc(t->data, cap + 8);
    if (t->data == NULL) {
      close(fd);
      return -1;
    }
  }
  close(fd);
  memset(t->data + n, 0, 8);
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
  for (k = s; k < lim && *k == '='; ++k) {
  }
  /* Keys are short: a byte loop to the "=" or the line's end. */
  for (q = k; q < lim && *q != '=' && *q != '\n'; ++q) {
  }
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
    const char *nl = memchr(q + 1, '\n', (size_t)(lim - q - 1));
    if (!zero) *p = nl != NULL ? nl + 1 : lim;
    e->vlen = (uint32_t)((nl != NULL ? nl : lim) - q - 1);
  }
  return 1;
}

static uint32_t hash(const char *p, size_t n) {
  uint64_t h = 0x9e3779b97f4a7c15ull ^ n;
  while (n >= 8) {
    uint64_t w;
    memcpy(&w, p, 8);
    h = (h ^ w) * 0xff51afd7ed558ccdull;
    h ^= h >> 29;
    p += 8;
    n -= 8;
  }
  while (n-- > 0) h = (h ^ (unsigned char)*p++) * 0x100000001b3ull;
  h ^= h >> 32;
  return (uint32_t)h;
}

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
  if (o->used + n > o->cap) {
    if (o->cap == 0) o->cap = 4096;
    while (o->used + n > o->cap) o->cap *= 2;
    o->data = realloc(o->data, o->cap);
    if (o->data == NULL) abort();
  }
  memcpy(o->data + o->used, p, n);
  o->used += n;
}

static const char *find_marker(const char *p, const char *end) {
  while (p + 1 < end) {
    const char *m = memchr(p, '%', (size_t)(end - p - 1));
    if (m == NULL) return NULL;
    if (m[1] == '%') return m;
    p = m + 1;
  }
  return NULL;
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
  if (index_text(&t, &a) != 0 || index_text(&t, &b) != 0 || build(&t) != 0) goto done;
  if (floor_read_whole(tmpl, &page) != 0) {
    fprintf(stderr, "The file doesn't exist. (%s)\n", tmpl);
    goto done;
  }
  p = page.data;
  end = page.data + page.size;
  while (p < end) {
    const size_t span = (size_t)(end - p) < 1023 ? (size_t)(end - p) : 1023;
    const char *nl = memchr(p, '\n', span), *stop = nl != NULL ? nl + 1 : p + span, *m;
    int keyword = 0;
    while ((m = find_marker(p, stop)) != NULL) {
      if (keyword) {
        const struct kv *e = find(&t, p, (size_t)(m - p));
        if (e != NULL)
          floor_put(o, e->value, e->vlen);
        else
          floor_put(o, p, (size_t)(m - p));
      } else {
        floor_put(o, p, (size_t)(m - p));
      }
      keyword = !keyword;
      p = m + 2;
    }
    floor_put(o, p, (size_t)(stop - p));
    p = stop;
  }
  rc = 0;
done:
  free(a.data);
  free(b.data);
  free(page.data);
  free(t.e);
  free(t.hashes);
  free(t.slot);
  return rc;
}
