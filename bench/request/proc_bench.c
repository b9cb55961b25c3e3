/* Starts each given program as a fresh process, round after round (the
 * programs take turns, so they share the machine's state), with stdout on
 * /dev/null, and prints per program the median and mean wall time of a run
 * from spawn to exit and the median page faults (minor + major). The peak
 * resident set is taken apart from the timed rounds, from one traced run
 * stopped at its exit (VmHWM of the program's own memory: the rusage figure
 * would also count this program's memory, which a spawn shares until exec).
 *
 * Usage: proc_bench ROUNDS NAME=PROGRAM[,ARG...] ...
 * Output: one line per program: NAME median_us mean_us faults peak_rss_kib */
#define _GNU_SOURCE
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char **environ;

struct prog {
  char *name;
  char *argv[8];
  double *us;
  long *faults;
  long *rss;
};

static double now_us(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec * 1e6 + (double)t.tv_nsec / 1e3;
}

static int cmp_double(const void *a, const void *b) {
  const double x = *(const double *)a, y = *(const double *)b;
  return (x > y) - (x < y);
}

static int cmp_long(const void *a, const void *b) {
  const long x = *(const long *)a, y = *(const long *)b;
  return (x > y) - (x < y);
}

/* The peak resident set of one run of `argv`, in KiB, or -1. */
static long peak_rss(char **argv) {
  int status;
  long kib = -1;
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    const int null = open("/dev/null", O_WRONLY);
    if (null < 0 || dup2(null, 1) < 0 || ptrace(PTRACE_TRACEME, 0, NULL, NULL) != 0) _exit(127);
    raise(SIGSTOP);
    execve(argv[0], argv, environ);
    _exit(127);
  }
  if (waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status)) return -1;
  ptrace(PTRACE_SETOPTIONS, pid, NULL, (void *)(long)(PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL));
  ptrace(PTRACE_CONT, pid, NULL, NULL);
  while (waitpid(pid, &status, 0) == pid) {
    if (WIFEXITED(status) || WIFSIGNALED(status)) break;
    if (WIFSTOPPED(status) && status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
      char path[64], line[256];
      FILE *f;
      snprintf(path, sizeof path, "/proc/%d/status", (int)pid);
      if ((f = fopen(path, "r")) != NULL) {
        while (fgets(line, sizeof line, f) != NULL) {
          if (strncmp(line, "VmHWM:", 6) == 0) kib = atol(line + 6);
        }
        fclose(f);
      }
      ptrace(PTRACE_CONT, pid, NULL, NULL);
      continue;
    }
    /* Other stops (the exec's SIGTRAP, signals) go on without a signal. */
    ptrace(PTRACE_CONT, pid, NULL, NULL);
  }
  return kib;
}

int main(int argc, char **argv) {
  int rounds, n = argc - 2, i, r;
  struct prog *progs;
  posix_spawn_file_actions_t fa;

  if (argc < 3 || (rounds = atoi(argv[1])) <= 0) {
    fprintf(stderr, "usage: proc_bench ROUNDS NAME=PROGRAM[,ARG...] ...\n");
    return 2;
  }
  progs = calloc((size_t)n, sizeof *progs);
  for (i = 0; i < n; ++i) {
    char *eq = strchr(argv[i + 2], '='), *tok;
    int k = 0;
    if (eq == NULL) return 2;
    *eq = '\0';
    progs[i].name = argv[i + 2];
    for (tok = strtok(eq + 1, ","); tok != NULL && k < 7; tok = strtok(NULL, ",")) progs[i].argv[k++] = tok;
    progs[i].us = calloc((size_t)rounds, sizeof(double));
    progs[i].faults = calloc((size_t)rounds, sizeof(long));
    progs[i].rss = calloc((size_t)rounds, sizeof(long));
  }
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);

  for (r = -1; r < rounds; ++r) { /* round -1 warms the page cache */
    for (i = 0; i < n; ++i) {
      struct rusage ru;
      int status;
      pid_t pid;
      const double t0 = now_us();
      if (posix_spawn(&pid, progs[i].argv[0], &fa, NULL, progs[i].argv, environ) != 0) {
        perror(progs[i].argv[0]);
        return 1;
      }
      if (wait4(pid, &status, 0, &ru) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        fprintf(stderr, "%s failed (status %d)\n", progs[i].name, status);
        return 1;
      }
      if (r >= 0) {
        progs[i].us[r] = now_us() - t0;
        progs[i].faults[r] = ru.ru_minflt + ru.ru_majflt;
      }
    }
  }
  for (i = 0; i < n; ++i) {
    for (r = 0; r < rounds && r < 5; ++r) progs[i].rss[r] = peak_rss(progs[i].argv);
  }
  for (i = 0; i < n; ++i) {
    double sum = 0;
    for (r = 0; r < rounds; ++r) sum += progs[i].us[r];
    qsort(progs[i].us, (size_t)rounds, sizeof(double), cmp_double);
    qsort(progs[i].faults, (size_t)rounds, sizeof(long), cmp_long);
    qsort(progs[i].rss, (size_t)(rounds < 5 ? rounds : 5), sizeof(long), cmp_long);
    printf("%s %.1f %.1f %ld %ld\n", progs[i].name, progs[i].us[rounds / 2], sum / rounds, progs[i].faults[rounds / 2],
           progs[i].rss[(rounds < 5 ? rounds : 5) / 2]);
  }
  return 0;
}
