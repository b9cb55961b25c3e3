/* Wall time of whole page requests on the board: each round sends one
 * HTTP/1.0 GET for every path given to the web server on 127.0.0.1:80, in
 * an order that rotates from round to round, so that the programs compared
 * share whatever else the emulated machine is doing. Prints, per path, the
 * median and the 10th and 90th percentiles in milliseconds.
 *
 *   reqtime ROUNDS PATH...      (each PATH as in the URL: /cgi-bin/x.cgi?...)
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

enum { MAX_PATHS = 8, MAX_ROUNDS = 2000 };

static double now_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec * 1e3 + (double)t.tv_nsec / 1e6;
}

/* One request; its time in ms, or a negative value when it failed or the
 * answer was not "200". */
static double request(const char *path) {
  char buf[4096];
  struct sockaddr_in addr;
  double start = now_ms();
  int fd = socket(AF_INET, SOCK_STREAM, 0), len, ok = 0, first = 1;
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
  len = snprintf(buf, sizeof buf, "GET %s HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n", path);
  if (len <= 0 || (size_t)len >= sizeof buf || write(fd, buf, (size_t)len) != len) {
    close(fd);
    return -1;
  }
  while ((n = read(fd, buf, sizeof buf - 1)) > 0) {
    if (first) {
      buf[n] = '\0';
      ok = strncmp(buf, "HTTP/1.0 200", 12) == 0 || strncmp(buf, "HTTP/1.1 200", 12) == 0;
      first = 0;
    }
  }
  close(fd);
  return ok ? now_ms() - start : -1;
}

static int by_value(const void *a, const void *b) {
  double x = *(const double *)a, y = *(const double *)b;
  return (x > y) - (x < y);
}

static double times[MAX_PATHS][MAX_ROUNDS];

int main(int argc, char **argv) {
  int rounds = argc > 1 ? atoi(argv[1]) : 0, paths = argc - 2, r, i;
  if (rounds < 1 || rounds > MAX_ROUNDS || paths < 1 || paths > MAX_PATHS) {
    fprintf(stderr, "usage: reqtime ROUNDS(1-%d) PATH... (at most %d paths)\n", MAX_ROUNDS, MAX_PATHS);
    return 2;
  }
  for (i = 0; i < paths; ++i)
    if (request(argv[2 + i]) < 0) { /* a warm-up, and a check that each path answers */
      fprintf(stderr, "reqtime: %s does not answer 200\n", argv[2 + i]);
      return 1;
    }
  for (r = 0; r < rounds; ++r)
    for (i = 0; i < paths; ++i) {
      int p = (r + i) % paths;
      times[p][r] = request(argv[2 + p]);
      if (times[p][r] < 0) {
        fprintf(stderr, "reqtime: %s failed in round %d\n", argv[2 + p], r);
        return 1;
      }
    }
  for (i = 0; i < paths; ++i) {
    qsort(times[i], (size_t)rounds, sizeof times[i][0], by_value);
    printf("reqtime: %s n=%d median=%.1f p10=%.1f p90=%.1f ms\n", argv[2 + i], rounds,
           times[i][rounds / 2], times[i][rounds / 10], times[i][rounds * 9 / 10]);
  }
  return 0;
}
