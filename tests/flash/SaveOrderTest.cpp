// What a save still holds open when it writes the cache file: the quiet
// save has closed the partition's node by then, the verbose one not yet.
#include <dirent.h>
#include <cstdio>
#include <unistd.h>

#include <string>
#include <vector>

#include "flash/FlashFixture.h"
#include "support/Parties.h"

namespace {

constexpr int kSize = OM_SYS_CFG_SIZE;

// The targets of a process's open descriptors.
std::vector<std::string> OpenFiles(pid_t pid) {
  std::vector<std::string> out;
  const std::string dir = "/proc/" + std::to_string(pid) + "/fd";
  DIR *d = opendir(dir.c_str());
  if (d == nullptr) return out;
  while (const dirent *e = readdir(d)) {
    char target[4096];
    const ssize_t n = readlink((dir + "/" + e->d_name).c_str(), target, sizeof target - 1);
    if (n > 0) out.emplace_back(target, static_cast<size_t>(n));
  }
  closedir(d);
  return out;
}

class SaveOrder : public omtest::FlashTest {
 protected:
  void TearDown() override { OmHostClearCallFaults(); }
};

TEST_F(SaveOrder, NodeOpenWhileTheCacheFileIsWrittenOnlyInTheVerboseSave) {
  Partition(OM_MTD_INDEX_CONFIG, 4 * 16384, 16384, kNand);
  const std::string image = Pattern(kSize, 5);
  char mtd[4096];
  OmHostMtdImagePath(OM_MTD_INDEX_CONFIG, mtd, sizeof mtd);
  for (const bool verbose : {true, false}) {
    SCOPED_TRACE(verbose ? "OmSysCfgSave2Flash" : "OmFsWrite2FlashPart");
    omtest::Party save([&] { return verbose ? OmSysCfgSave2Flash(image.data(), kSize) : OmFsWrite2FlashPart(image.data(), kSize); },
                       {OMHOST_CALL_PWRITE, 1, false});
    ASSERT_TRUE(save.WaitStopped());
    // The node's work descriptor is the simulated partition's image here.
    bool partition_open = false;
    for (const auto &f : OpenFiles(save.pid())) partition_open |= f == mtd;
    EXPECT_EQ(partition_open, verbose);
    save.Release();
    EXPECT_EQ(save.Join().result, 0);
  }
}

}  // namespace
