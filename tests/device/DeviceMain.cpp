// The flash cases on the device platform, inside the test virtual machine:
//   flashcases --nandsim LAYOUT   nandsim's module parameters
//   flashcases --mtdram LAYOUT    mtdram's module parameters (empty: none)
//   flashcases LAYOUT [--ram]     run the cases on the loaded partitions
// The summary line "layout NAME: N passed, N failed, N skipped" ends a run.
#include <cstdio>
#include <cstring>
#include <string>

#include "device/FlashCases.h"

int main(int argc, char **argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s [--nandsim|--mtdram] LAYOUT [--ram]\n", argv[0]);
    return 2;
  }
  const bool params = argc >= 3 && argv[1][0] == '-';
  const omdev::Layout *layout = omdev::FindLayout(params ? argv[2] : argv[1]);
  if (layout == nullptr) {
    std::fprintf(stderr, "%s: no layout %s\n", argv[0], params ? argv[2] : argv[1]);
    return 2;
  }
  if (params) {
    const std::string p = std::strcmp(argv[1], "--nandsim") == 0 ? layout->NandsimParams() : layout->MtdramParams();
    std::printf("%s\n", p.c_str());
    return 0;
  }
  const bool with_ram = argc >= 3 && std::strcmp(argv[2], "--ram") == 0;
  int passed = 0, failed = 0, skipped = 0;
  for (const omdev::Case &c : omdev::Cases()) {
    omdev::Ctx ctx(*layout, with_ram);
    const std::string setup = omdev::PrepareDevicePartitions(ctx);
    if (!setup.empty()) {
      std::printf("FAIL %s/%s: set-up: %s\n", layout->name, c.name, setup.c_str());
      ++failed;
      continue;
    }
    c.run(ctx);
    if (!ctx.skipped().empty()) {
      std::printf("skip %s/%s: %s\n", layout->name, c.name, ctx.skipped().c_str());
      ++skipped;
    } else if (ctx.failures() == 0) {
      std::printf("ok   %s/%s\n", layout->name, c.name);
      ++passed;
    } else {
      std::printf("FAIL %s/%s\n%s", layout->name, c.name, ctx.messages().c_str());
      ++failed;
    }
    std::fflush(stdout);
  }
  std::printf("layout %s: %d passed, %d failed, %d skipped\n", layout->name, passed, failed, skipped);
  return failed == 0 ? 0 : 1;
}
