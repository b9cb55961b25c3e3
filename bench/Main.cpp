// Entry of cost_bench:
//   cost_bench --list           the case names
//   cost_bench --shot NAME [--warm]
//                               set-up, then one run between callgrind's
//                               collection toggles (run it under valgrind
//                               --tool=callgrind --collect-atstart=no)
//   cost_bench --request-root DIR   prepare the sandbox of the request program
//   cost_bench --check-floors N     the floors against the library on random inputs
//   cost_bench --parallel-loads N LOADS   loads from the cache file, 1 and N loaders at once
//   cost_bench [gbench flags]   every case as a timed Google Benchmark loop
#include <benchmark/benchmark.h>
#include <valgrind/callgrind.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <malloc.h>

#include "bench/Case.h"
#include "bench/Inputs.h"

namespace bench {

std::vector<Case> &Cases() {
  static std::vector<Case> cases;
  return cases;
}

int Add(Case c) {
  Cases().push_back(std::move(c));
  return 0;
}

}  // namespace bench

namespace {

int Shot(const bench::Case &c, bool warm) {
  c.setup();
  // The set-up's own garbage is handed back, so the heap is close to that of
  // a fresh page process.
  malloc_trim(0);
  // A page program makes each call once, so the shot is the first call in
  // the process (symbols are bound at start: -z now). With --warm, one run
  // before it shows the cost of a repeated call instead.
  if (warm) {
    if (c.prepare) c.prepare();
    c.run();
  }
  if (c.prepare) c.prepare();
  CALLGRIND_TOGGLE_COLLECT;
  c.run();
  CALLGRIND_TOGGLE_COLLECT;
  if (c.report) std::fprintf(stderr, "report: %s\n", c.report().c_str());
  if (c.teardown) c.teardown();
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc == 2 && std::strcmp(argv[1], "--list") == 0) {
    for (const auto &c : bench::Cases()) std::printf("%s\n", c.name.c_str());
    return 0;
  }
  if ((argc == 3 || (argc == 4 && std::strcmp(argv[3], "--warm") == 0)) && std::strcmp(argv[1], "--shot") == 0) {
    for (const auto &c : bench::Cases()) {
      if (c.name == argv[2]) return Shot(c, argc == 4);
    }
    std::fprintf(stderr, "no case %s\n", argv[2]);
    return 2;
  }
  if (argc == 3 && std::strcmp(argv[1], "--request-root") == 0) return bench::MakeRequestRoot(argv[2]) ? 0 : 1;
  if (argc == 3 && std::strcmp(argv[1], "--check-floors") == 0) return bench::CheckFloors(std::atoi(argv[2]));
  if (argc == 4 && std::strcmp(argv[1], "--parallel-loads") == 0)
    return bench::ParallelLoads(std::atoi(argv[2]), std::atol(argv[3]));

  for (const auto &c : bench::Cases()) {
    benchmark::RegisterBenchmark(c.name.c_str(), [&c](benchmark::State &state) {
      c.setup();
      for (auto _ : state) {
        if (c.prepare) {
          state.PauseTiming();
          c.prepare();
          state.ResumeTiming();
        }
        c.run();
      }
      if (c.report) state.SetLabel(c.report());
      if (c.teardown) c.teardown();
    });
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
