// Loads from a valid cache file, by one process and then by many at once:
// loaders that lose nothing to each other back off never, fail never, and
// spend about the same processor time on a load as a loader alone. Each
// loader runs a fixed number of loads; wall time is printed beside the
// processor time, which other work on the machine does not inflate.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "OmCgi.h"
#include "OmCgiHost.h"
#include "bench/Inputs.h"

namespace bench {

namespace {

double Seconds(clockid_t clock) {
  timespec ts{};
  clock_gettime(clock, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

struct Result {
  double wall = 0, cpu = 0;      // seconds, summed over the loaders
  long loads = 0, failed = 0, wrong = 0;
  unsigned backoff_s = 0;
};

// Child: `loads` loads, each checked against the stored image; writes its
// figures to `out`.
[[noreturn]] void Loader(int out, int start, long loads, const unsigned char *want) {
  char go;
  if (read(start, &go, 1) != 1) _exit(2);
  Result r;
  unsigned char buf[OM_SYS_CFG_SIZE];
  const double w0 = Seconds(CLOCK_MONOTONIC), c0 = Seconds(CLOCK_PROCESS_CPUTIME_ID);
  for (long i = 0; i < loads; ++i) {
    if (OmSysCfgReadFlash(buf, OM_SYS_CFG_SIZE) != 0) ++r.failed;
    else if (std::memcmp(buf, want, sizeof buf) != 0) ++r.wrong;
  }
  r.wall = Seconds(CLOCK_MONOTONIC) - w0;
  r.cpu = Seconds(CLOCK_PROCESS_CPUTIME_ID) - c0;
  r.loads = loads;
  r.backoff_s = OmHostSleptSeconds();
  _exit(write(out, &r, sizeof r) == sizeof r ? 0 : 3);
}

bool Run(int loaders, long loads, const unsigned char *want, Result *total) {
  int res[2], start[2];
  if (pipe(res) != 0 || pipe(start) != 0) return false;
  std::fflush(nullptr);
  for (int i = 0; i < loaders; ++i) {
    const pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
      close(res[0]);
      close(start[1]);
      Loader(res[1], start[0], loads, want);
    }
  }
  close(res[1]);
  close(start[0]);
  // All start together.
  const std::string go(static_cast<size_t>(loaders), 'g');
  if (write(start[1], go.data(), go.size()) != static_cast<ssize_t>(go.size())) return false;
  close(start[1]);
  bool ok = true;
  for (int i = 0; i < loaders; ++i) {
    Result r;
    if (read(res[0], &r, sizeof r) != sizeof r) {
      ok = false;
      break;
    }
    total->wall += r.wall;
    total->cpu += r.cpu;
    total->loads += r.loads;
    total->failed += r.failed;
    total->wrong += r.wrong;
    total->backoff_s += r.backoff_s;
  }
  close(res[0]);
  for (int st = 0; wait(&st) > 0;)
    if (!WIFEXITED(st) || WEXITSTATUS(st) != 0) ok = false;
  return ok;
}

}  // namespace

// Prints one line per run: "loads_<n> <cpu ns/load> <wall ns/load> <loads>
// <failed> <wrong image> <back-off seconds>".
int ParallelLoads(int loaders, long loads) {
  const std::string root = NewRoot();
  unsigned char want[OM_SYS_CFG_SIZE];
  if (!MakeStoredConfig() || OmSysCfgReadFlash(want, OM_SYS_CFG_SIZE) != 0) {
    std::fprintf(stderr, "no stored configuration\n");
    RemoveRoot(root);
    return 1;
  }
  int rc = 0;
  for (int n : {1, loaders}) {
    Result r;
    if (!Run(n, loads, want, &r)) {
      std::fprintf(stderr, "a loader did not report\n");
      rc = 1;
      break;
    }
    std::printf("loads_%d %.0f %.0f %ld %ld %ld %u\n", n, r.cpu / static_cast<double>(r.loads) * 1e9,
                r.wall / static_cast<double>(r.loads) * 1e9, r.loads, r.failed, r.wrong, r.backoff_s);
  }
  RemoveRoot(root);
  return rc;
}

}  // namespace bench
