/* The request of page_request.c written directly in C with only the work
 * the rules require: the form fields decoded in place in one block, the
 * web settings read once per call that needs them, the 16 slot files read
 * and the matching one refreshed, the configuration cache tested for a lock
 * and read, the two tables and the template each read whole in one read
 * sized from fstat, the entries indexed as views, and the header and page
 * written in one block. Its standard output and error are those of
 * page_request byte for byte (scripts/bench compares them).
 *
 * Usage: request_floor [--library-calls] [ROOT]   (ROOT: the sandbox of a
 * host build; the device build runs without it, on the real paths)
 *
 * With --library-calls it also makes the system calls that the
 * library makes beyond it, to measure what they cost in wall time: per
 * slot file an fstat (a regular file only), and for the caller's slot the
 * read lock and the record read again under it; the refresh in place
 * under a write lock on the descriptor that was read
 * instead of a second open with truncation; on the cache file an fstat and
 * geteuid (whose file it is) and, after the read, the lock asked again and
 * a second fstat (no save came meanwhile); stdout's fstat and TCGETS and
 * the header in a write of its own (the caller's stdio). */
#define _GNU_SOURCE /* F_OFD_SETLKW */
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "bench/floor/page_floor.h"

static const char *root = "";
static int extra; /* --library-calls: the library's further calls */

static void extra_fstat(int fd) {
  struct stat st;
  if (extra && fstat(fd, &st) != 0) perror("fstat");
}
/* A lock of the open file description over the whole file, waited for. */
static void extra_lock(int fd, short type) {
  struct flock fl;
  if (!extra) return;
  memset(&fl, 0, sizeof fl);
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  if (fcntl(fd, F_OFD_SETLKW, &fl) != 0) perror("fcntl");
}
static char path_buf[4096];

static const char *at(const char *path) {
  if (root[0] == '\0') return path;
  snprintf(path_buf, sizeof path_buf, "%s%s", root, path);
  return path_buf;
}

/* The settings of one call: the last value of each of n keys. */
static int settings(const char *path, const char *const *keys, int n, struct kv *found, int *have) {
  struct text t;
  const char *p, *end;
  struct kv e;
  size_t len[21];
  int r, i;
  for (i = 0; i < n; ++i) {
    have[i] = 0;
    len[i] = strlen(keys[i]);
  }
  if (floor_read_whole(path, &t) != 0) return -1;
  p = t.data;
  end = t.data + t.size;
  while ((r = floor_next_entry(&p, end, t.zero, &e)) != 0) {
    if (r < 0) continue;
    for (i = 0; i < n; ++i) {
      if (e.klen == len[i] && memcmp(e.key, keys[i], e.klen) == 0) {
        found[i] = e;
        have[i] = 1;
      }
    }
  }
  /* The values stay in t.data, which lives as long as the process. */
  return 0;
}

/* As the library's single-value lookup into a 512-byte buffer. */
static void setting_value(const char *path, int ok, const char *key, int have, const struct kv *e, char out[512]) {
  memset(out, 0, 512);
  if (!ok) {
    fprintf(stderr, "No such file or directory. (%s)\n", path);
    return;
  }
  if (!have) {
    fprintf(stderr, "GetConfigValue (%s) Search Error\n", key);
    return;
  }
  if (e->vlen < 512) memcpy(out, e->value, e->vlen);
}

/* ---- the session check ---- */

static int check_session(const char *sid) {
  static const char *const keys[] = {"ADMIN_SE_ACTIVE_TIME", "TRAINER_SE_ACTIVE_TIME", "RDTOOL_SE_ACTIVE_TIME"};
  const char *conf = at("/etc/content/om.conf");
  struct kv found[3];
  int have[3], ok, slot, i;
  long long limit[3];
  char v[512];
  const char *addr = getenv("REMOTE_ADDR");
  ok = settings(conf, keys, 3, found, have) == 0;
  for (i = 0; i < 3; ++i) {
    setting_value(conf, ok, keys[i], have[i], &found[i], v);
    limit[i] = strtoll(v, NULL, 10);
  }
  if (addr == NULL) return -1;
  if (extra) (void)geteuid(); /* the owner that a slot file must have */
  for (slot = 1; slot <= 16; ++slot) {
    char name[] = "/var/log/session00", rec[81], *item[5];
    const char *path;
    int fd, k, lim_i;
    ssize_t n;
    long long now, stamp;
    name[16] = (char)('0' + slot / 10);
    name[17] = (char)('0' + slot % 10);
    path = at(name);
    fd = open(path, O_RDWR | O_SYNC | O_CLOEXEC);
    if (fd < 0) continue;
    extra_fstat(fd);
    n = read(fd, rec, 80);
    if (!extra) close(fd);
    if (n < 0) {
      if (extra) close(fd);
      continue;
    }
    now = (long long)time(NULL);
    rec[n] = '\0';
    item[0] = rec;
    for (k = 1; k < 5; ++k) {
      char *lf = memchr(item[k - 1], '\n', (size_t)(rec + n - item[k - 1]));
      if (lf == NULL) break;
      item[k] = lf + 1;
    }
    if (k < 5 || strcmp(item[2], addr) != 0 || strcmp(item[4], sid) != 0) {
      if (extra) close(fd);
      continue;
    }
    if (extra) { /* the caller's slot, still there, read again under its write lock */
      extra_lock(fd, F_WRLCK);
      extra_fstat(fd);
      if (pread(fd, rec, 80, 0) != n) perror("pread");
    }
    lim_i = strcmp(item[0], "admin") == 0 ? 0 : strcmp(item[0], "trainer") == 0 ? 1 : strcmp(item[0], "rdtool") == 0 ? 2 : -1;
    stamp = strtoll(item[3], NULL, 10);
    if (now - stamp > (lim_i >= 0 ? limit[lim_i] : 0)) {
      if (extra) close(fd);
      unlink(path); /* the shared block's supervisor is not looked at here: no expiry in this request */
      return 0;
    }
    if (!extra) fd = open(path, O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd >= 0) {
      char out[96];
      int len = snprintf(out, sizeof out, "%s%c\n%s%c\n%s%c\n%10lld%c\n%.16s%c\n", item[0], 0, item[1], 0, addr, 0, now, 0, sid, 0);
      if (extra) {
        if (len > 0 && pwrite(fd, out, (size_t)len, 0) != len) perror("pwrite");
      } else if (len > 0 && write(fd, out, (size_t)len) != len) {
        perror("write");
      }
      close(fd);
    }
    return lim_i == 0 ? 2 : lim_i == 1 ? 1 : lim_i == 2 ? 5 : strcmp(item[0], "download") == 0 ? 3 : -1;
  }
  return -1;
}

/* ---- the configuration from its cache file ---- */

static unsigned char image[8192];

static int load_config(void) {
  struct flock lk;
  int fd = open(at("/tmp/scfgdndf"), O_RDONLY | O_CLOEXEC);
  ssize_t n;
  if (fd < 0) return -1;
  memset(&lk, 0, sizeof lk);
  lk.l_type = F_WRLCK;
  lk.l_whence = SEEK_SET;
  if (extra) {
    extra_fstat(fd);
    if (geteuid() == (uid_t)-1) perror("geteuid");
  }
  if (fcntl(fd, F_GETLK, &lk) != 0 || lk.l_type != F_UNLCK) {
    close(fd);
    return -1; /* the request of the benchmark never meets a save */
  }
  n = read(fd, image, sizeof image);
  if (extra) {
    lk.l_type = F_WRLCK;
    if (fcntl(fd, F_GETLK, &lk) != 0) perror("fcntl");
    extra_fstat(fd);
  }
  close(fd);
  return n == (ssize_t)sizeof image ? 0 : -1;
}

/* ---- the page language ---- */

static const char *const lang_names[21] = {
    "English", "Traditional Chinese", "Simplified Chinese", "Japanese", "Korean", "German", "French",
    "Italian", "Spanish", "Polish", "Swedish", "Dutch", "Portugese", "Russian", "Arabic", "Greek",
    "Hungarian", "Finnish", "Norsk", "Turkish", "Danish"};
static const char *const lang_codes[21] = {"en", "zh-tw", "zh-cn", "ja", "ko", "de", "fr", "it", "es", "pl", "sv",
                                           "nl", "pt", "ru", "ar", "el", "hu", "fi", "no", "tr", "da"};

static void page_language(char out[8]) {
  const char *q = getenv("QUERY_STRING"), *s, *e;
  char code[64];
  struct kv found[21];
  int have[21], ok, i;
  const char *conf;
  strcpy(out, "en");
  if (q == NULL || strncmp(q, "lang=", 5) != 0) return;
  /* The second non-empty piece cut at "=" and "&". */
  for (s = q + 5; *s == '=' || *s == '&'; ++s) {
  }
  if (*s == '\0') return;
  for (e = s; *e != '\0' && *e != '=' && *e != '&'; ++e) {
  }
  if ((size_t)(e - s) >= sizeof code) return; /* longer than every code: never accepted, no message in this request */
  memcpy(code, s, (size_t)(e - s));
  code[e - s] = '\0';
  conf = at("/etc/content/om.conf");
  ok = settings(conf, lang_names, 21, found, have) == 0;
  for (i = 0; i < 21; ++i) {
    char v[512];
    setting_value(conf, ok, lang_names[i], have[i], &found[i], v);
    if (v[0] == '1' && strcmp(code, lang_codes[i]) == 0) {
      strcpy(out, code);
      return;
    }
  }
}

/* ---- the request ---- */

struct field {
  char *name, *value;
};

static unsigned digit(unsigned char c) { return c > 64 ? (unsigned)((c & ~0x20u) - 55) : (unsigned)(c - 48); }

static char *decode(char *s, char *w) {
  for (; *s != '\0'; ++s) {
    if (*s == '%' && s[1] != '\0' && s[2] != '\0') {
      *w++ = (char)(digit((unsigned char)s[1]) * 16 + digit((unsigned char)s[2]));
      s += 2;
    } else {
      *w++ = *s;
    }
  }
  *w = '\0';
  return w;
}

int main(int argc, char **argv) {
  static const char *const names[] = {"lang", "ip", "mask", "gw", "dns", "name", "loc", "mode", "save", "x"};
  const char *q = getenv("QUERY_STRING"), *amp;
  char *input, *s, sid[17] = "", lang[8], table[64];
  struct field fields[64];
  int nfields = 0, role, i;
  size_t seen = 0;
  struct out o;

  if (argc > 1 && strcmp(argv[1], "--library-calls") == 0) {
    extra = 1;
    --argc;
    ++argv;
  }
  if (argc > 1) root = argv[1];
  /* The form: "+" is a blank, cut at "&" and ";", each piece decoded. */
  input = strdup(q != NULL ? q : "");
  if (input == NULL) return 1;
  for (s = input; *s != '\0'; ++s) {
    if (*s == '+') *s = ' ';
  }
  for (s = strtok(input, "&;"); s != NULL && nfields < 64; s = strtok(NULL, "&;")) {
    char *eq = strchr(s, '=');
    fields[nfields].name = s;
    if (eq != NULL) {
      *eq = '\0';
      fields[nfields].value = eq + 1;
      decode(eq + 1, eq + 1);
    } else {
      fields[nfields].value = s + strlen(s);
    }
    decode(s, s);
    ++nfields;
  }
  for (i = 0; i < 10; ++i) {
    int k;
    for (k = 0; k < nfields; ++k) {
      if (strcmp(fields[k].name, names[i]) == 0) {
        seen += strlen(fields[k].value);
        break;
      }
    }
  }

  if (q != NULL && (amp = strrchr(q, '&')) != NULL) {
    strncpy(sid, amp + 1, 16);
    sid[16] = '\0';
  }
  role = check_session(sid);
  if (role <= 0) {
    fputs("Content-Type: text/html\n\nlogin required\n", stdout);
    return 0;
  }
  load_config();
  for (i = 0; i < 20; ++i) seen += image[i * 10 * 40 % sizeof image];

  page_language(lang);
  snprintf(table, sizeof table, "/etc/content/page%s.tbl", strcmp(lang, "en") == 0 ? "2" : "1");
  memset(&o, 0, sizeof o);
  if (extra) { /* the header through stdio, written before the page */
    fputs("Content-Type: text/html\n\n", stdout);
    fflush(stdout);
  } else {
    floor_put(&o, "Content-Type: text/html\n\n", 25);
  }
  {
    char first[4096], second[4096];
    snprintf(first, sizeof first, "%s", at("/etc/content/page1.tbl"));
    snprintf(second, sizeof second, "%s", at(table));
    if (floor_print_page(first, second, at("/etc/content/page.html"), &o) != 0) {
      fputs("Content-Type: text/html\n\n", stdout); /* the header went out before the tables failed */
      return 1;
    }
  }
  /* The header and the page in one writev(). */
  if (floor_write(&o, 1) != 0) return 1;
  return seen == 0 ? 3 : 0;
}
