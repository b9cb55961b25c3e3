// The flash cases on the device platform, inside the test virtual machine:
//   flashcases --nandsim LAYOUT   nandsim's module parameters
//   flashcases --mtdram LAYOUT    mtdram's module parameters (empty: none)
//   flashcases LAYOUT [--ram]     run the cases on the loaded partitions,
//                                 beside Debian's mtd-utils in /usr/sbin
// The summary line "layout NAME: N passed, N failed, N skipped" ends a run.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "device/FlashCases.h"

namespace {

// Debian's mtd-utils on the partition's own device node (mtdN for minor
// 2N); their output goes to /tmp/mtdutils.log, shown when a case fails.
class DebianMtdUtils : public omdev::MtdUtils {
 public:
  bool Write(const omdev::Partition &p, const std::string &data) const override {
    std::FILE *f = std::fopen("/tmp/mtdutils.in", "wb");
    if (f == nullptr) return false;
    const bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
    if (std::fclose(f) != 0 || !ok) return false;
    return Run("/usr/sbin/flash_erase -q " + Dev(p) + " 0 0 && /usr/sbin/nandwrite -p -q " + Dev(p) +
               " /tmp/mtdutils.in");
  }
  std::string Dump(const omdev::Partition &p) const override {
    std::remove("/tmp/mtdutils.out");
    if (!Run("/usr/sbin/nanddump -q --bb=skipbad -f /tmp/mtdutils.out " + Dev(p))) return "";
    std::string out;
    if (std::FILE *f = std::fopen("/tmp/mtdutils.out", "rb")) {
      char buf[4096];
      size_t n;
      while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
      std::fclose(f);
    }
    return out;
  }

 private:
  static std::string Dev(const omdev::Partition &p) { return "/dev/mtd" + std::to_string(p.index / 2); }
  static bool Run(const std::string &cmd) {
    std::fflush(stdout);
    return std::system(("(" + cmd + ") >>/tmp/mtdutils.log 2>&1").c_str()) == 0;
  }
};

}  // namespace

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
  static const DebianMtdUtils debian;
  omdev::UseMtdUtils(&debian);
  int passed = 0, failed = 0, skipped = 0;
  for (const omdev::Case &c : omdev::Cases()) {
    omdev::Ctx ctx(*layout, with_ram);
    const std::string setup = omdev::PrepareDevicePartitions(ctx);
    if (!setup.empty()) {
      std::printf("FAIL %s/%s: set-up: %s\n", layout->name, c.name, setup.c_str());
      ++failed;
      continue;
    }
    std::remove("/tmp/mtdutils.log");
    c.run(ctx);
    std::printf("%s", ctx.rows().c_str());
    if (!ctx.skipped().empty()) {
      std::printf("skip %s/%s: %s\n", layout->name, c.name, ctx.skipped().c_str());
      ++skipped;
    } else if (ctx.failures() == 0) {
      std::printf("ok   %s/%s\n", layout->name, c.name);
      ++passed;
    } else {
      std::printf("FAIL %s/%s\n%s", layout->name, c.name, ctx.messages().c_str());
      if (std::FILE *log = std::fopen("/tmp/mtdutils.log", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, log)) std::printf("  mtd-utils: %s", line);
        std::fclose(log);
      }
      ++failed;
    }
    std::fflush(stdout);
  }
  std::printf("layout %s: %d passed, %d failed, %d skipped\n", layout->name, passed, failed, skipped);
  return failed == 0 ? 0 : 1;
}
