/* The OSD upload through the page against nandwrite on the board: each
 * round posts FILE to the OSD page on 127.0.0.1:80 as a browser's form
 * would (one file part; stored, 303), then the same file and one byte
 * more (received whole, then refused with 413 and nothing erased: the
 * page's receiving phase alone), then writes FILE to the same partition
 * with flash_erase and nandwrite -p, and times all three as wall time.
 * The page's flash phase is the first less the second. Prints the median
 * and the range of each in milliseconds.
 *
 *   uploadtime ROUNDS FILE PATH MTD    (PATH: /cgi-bin/osdtool.cgi?lang=en&SID)
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

enum { MAX_ROUNDS = 50 };

static const char kHead[] =
    "--UpLoAdTiMe\r\nContent-Disposition: form-data; name=\"image\"; filename=\"largest.bin\"\r\n"
    "Content-Type: application/octet-stream\r\n\r\n";
static const char kTail[] = "\r\n--UpLoAdTiMe--\r\n";

static double now_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec * 1e3 + (double)t.tv_nsec / 1e6;
}

static int write_all(int fd, const void *p, size_t n) {
  const char *c = p;
  while (n > 0) {
    const ssize_t w = write(fd, c, n);
    if (w <= 0) return -1;
    c += w;
    n -= (size_t)w;
  }
  return 0;
}

/* The whole request; its time in ms, or a negative value when it failed
 * or the answer's status was not `status` ("303", "413"). */
static double upload(const char *path, const unsigned char *data, size_t size, const char *status) {
  char buf[4096];
  struct sockaddr_in addr;
  const double start = now_ms();
  int fd = socket(AF_INET, SOCK_STREAM, 0), len, ok = 0;
  ssize_t n;
  if (fd < 0) return -1;
  memset(&addr, 0, sizeof addr);
  addr.sin_family = AF_INET;
  addr.sin_port = htons(80);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, (struct sockaddr *)&addr, sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  len = snprintf(buf, sizeof buf,
                 "POST %s HTTP/1.0\r\nHost: 127.0.0.1\r\nContent-Type: multipart/form-data; boundary=UpLoAdTiMe\r\n"
                 "Content-Length: %lu\r\n\r\n",
                 path, (unsigned long)(sizeof kHead - 1 + size + sizeof kTail - 1));
  if (len <= 0 || (size_t)len >= sizeof buf || write_all(fd, buf, (size_t)len) != 0 ||
      write_all(fd, kHead, sizeof kHead - 1) != 0 || write_all(fd, data, size) != 0 ||
      write_all(fd, kTail, sizeof kTail - 1) != 0) {
    close(fd);
    return -1;
  }
  /* The status line may come in pieces (httpd writes its own "HTTP/1.1 "
   * before the page's status): its first 12 bytes are gathered first. */
  len = 0;
  for (;;) {
    n = read(fd, buf + (len < 12 ? len : 0), len < 12 ? (size_t)(12 - len) : sizeof buf);
    if (n <= 0) break;
    if (len < 12 && (len += (int)n) == 12) {
      ok = strncmp(buf, "HTTP/1.", 7) == 0 && strncmp(buf + 9, status, 3) == 0;
      if (!ok) fprintf(stderr, "uploadtime: expected %s, got: %.12s\n", status, buf);
    }
  }
  close(fd);
  return ok ? now_ms() - start : -1;
}

static double nandwrite(const char *file, const char *mtd) {
  char cmd[512];
  const double start = now_ms();
  snprintf(cmd, sizeof cmd, "flash_erase -q %s 0 0 && nandwrite -q -p %s %s", mtd, mtd, file);
  return system(cmd) == 0 ? now_ms() - start : -1;
}

static int by_value(const void *a, const void *b) {
  double x = *(const double *)a, y = *(const double *)b;
  return (x > y) - (x < y);
}

static void report(const char *what, double *t, int rounds) {
  qsort(t, (size_t)rounds, sizeof t[0], by_value);
  printf("uploadtime: %s n=%d median=%.0f min=%.0f max=%.0f ms\n", what, rounds, t[rounds / 2], t[0], t[rounds - 1]);
}

int main(int argc, char **argv) {
  static double page[MAX_ROUNDS], receive[MAX_ROUNDS], flash[MAX_ROUNDS], tool[MAX_ROUNDS];
  const int rounds = argc == 5 ? atoi(argv[1]) : 0;
  unsigned char *data;
  struct stat st;
  FILE *f;
  int r;
  if (rounds < 1 || rounds > MAX_ROUNDS) {
    fprintf(stderr, "usage: uploadtime ROUNDS(1-%d) FILE PATH MTD\n", MAX_ROUNDS);
    return 2;
  }
  f = fopen(argv[2], "rb");
  if (f == NULL || fstat(fileno(f), &st) != 0 || (data = malloc((size_t)st.st_size + 1)) == NULL ||
      fread(data, 1, (size_t)st.st_size, f) != (size_t)st.st_size) {
    fprintf(stderr, "uploadtime: cannot read %s\n", argv[2]);
    return 1;
  }
  fclose(f);
  data[st.st_size] = 0x5A;
  for (r = 0; r < rounds; ++r) {
    page[r] = upload(argv[3], data, (size_t)st.st_size, "303");
    receive[r] = upload(argv[3], data, (size_t)st.st_size + 1, "413");
    tool[r] = nandwrite(argv[2], argv[4]);
    if (page[r] < 0 || receive[r] < 0 || tool[r] < 0) {
      fprintf(stderr, "uploadtime: round %d failed (page %.0f, one byte more %.0f, nandwrite %.0f)\n", r, page[r],
              receive[r], tool[r]);
      return 1;
    }
    flash[r] = page[r] - receive[r];
  }
  printf("uploadtime: %lu bytes, %d rounds\n", (unsigned long)st.st_size, rounds);
  report("page, whole request (received, erased, written, read back)", page, rounds);
  report("page, one byte more (received, refused; the receiving phase)", receive, rounds);
  report("page, flash phase (whole request less the receiving phase)", flash, rounds);
  report("flash_erase + nandwrite -p", tool, rounds);
  free(data);
  return 0;
}
