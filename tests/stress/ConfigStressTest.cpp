// Writers that load, change and store the configuration while readers only
// load. Every stored image checks itself: its generation number stands at
// four places and every other byte follows from it, so a torn or mixed
// image, from the cache file or from flash, cannot pass for a good one.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <set>
#include <sstream>
#include <unistd.h>

#include "flash/FlashFixture.h"
#include "stress/StressSupport.h"

namespace {

constexpr int kSize = OM_SYS_CFG_SIZE;
constexpr int kWriters = 8, kReaders = 8;
constexpr size_t kGenAt[] = {0, 2048, 4096, kSize - 4};

void Build(uint32_t gen, unsigned char *img) {
  uint32_t x = gen * 2654435761u + 1;
  for (int i = 0; i < kSize; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    img[i] = static_cast<unsigned char>(x);
  }
  for (size_t at : kGenAt) std::memcpy(img + at, &gen, 4);
}

// The generation of a good image, or -1.
long long Check(const unsigned char *img) {
  uint32_t gen;
  std::memcpy(&gen, img, 4);
  unsigned char want[kSize];
  Build(gen, want);
  return std::memcmp(want, img, kSize) == 0 ? gen : -1;
}

class ConfigStress : public omtest::FlashTest {};

TEST_F(ConfigStress, WritersAndReadersNeverSeeATornImage) {
  Partition(OM_MTD_INDEX_CONFIG, 4 * 16384, 16384, kNand);
  unsigned char initial[kSize];
  Build(1, initial);
  ASSERT_EQ(OmSysCfgSave2Flash(initial, kSize), 0);
  const auto budget = stress::Budget();

  const auto kids = stress::Swarm(kWriters + kReaders, [&](int i, std::string &report) {
    // Back-offs advance a fake clock: contention is met at full speed.
    OmHostSetClock(1, 1700000000);
    srand(static_cast<unsigned>(getpid()));
    const bool writer = i < kWriters;
    long loads = 0, load_failures = 0, torn = 0, saves = 0, save_failures = 0, cache_drops = 0;
    std::ostringstream seen, committed;
    uint32_t counter = 0;
    const auto end = std::chrono::steady_clock::now() + budget;
    while (std::chrono::steady_clock::now() < end) {
      // Now and then the cache file goes, as after a failed save, so that
      // loads read the flash and rewrite it while saves run.
      if (!writer && loads % 40 == 39) {
        unlink((std::string(OmHostGetRoot()) + "/tmp/scfgdndf").c_str());
        ++cache_drops;
      }
      unsigned char buf[kSize];
      ++loads;
      if (OmSysCfgReadFlash(buf, kSize) != 0) {
        ++load_failures;
        usleep(static_cast<useconds_t>(rand() % 500));  // the fake clock does not wait
      } else {
        const long long gen = Check(buf);
        if (gen < 0) ++torn;
        else seen << gen << ' ';
      }
      if (writer) {
        const uint32_t gen = (static_cast<uint32_t>(i + 1) << 24) | ++counter;
        Build(gen, gOmSysCfg);
        ++saves;
        if (OmSysCfgStore() == 0) {
          committed << gen << ' ';
        } else {
          ++save_failures;
          usleep(static_cast<useconds_t>(rand() % 500));
        }
      }
    }
    report = std::to_string(loads) + ' ' + std::to_string(load_failures) + ' ' + std::to_string(torn) + ' ' +
             std::to_string(saves) + ' ' + std::to_string(save_failures) + ' ' + std::to_string(cache_drops) +
             "\n" + seen.str() + "\n" + committed.str() + "\n";
    return 0;
  });

  long loads = 0, load_failures = 0, torn = 0, saves = 0, save_failures = 0, drops = 0;
  std::set<long long> seen, committed{1};
  for (const auto &k : kids) {
    ASSERT_EQ(k.status, 0) << "a process crashed";
    std::istringstream in(k.report);
    long v[6];
    for (long &x : v) in >> x;
    loads += v[0], load_failures += v[1], torn += v[2], saves += v[3], save_failures += v[4], drops += v[5];
    std::string line;
    std::getline(in, line);
    std::getline(in, line);
    std::istringstream s(line);
    for (long long g; s >> g;) seen.insert(g);
    std::getline(in, line);
    std::istringstream c(line);
    for (long long g; c >> g;) committed.insert(g);
  }
  stress::Figures("stress config: " + std::to_string(kWriters + kReaders) + " processes (" +
                  std::to_string(kWriters) + " writers), " + std::to_string(loads) + " loads (" +
                  std::to_string(load_failures) + " failed), " + std::to_string(saves) + " saves (" +
                  std::to_string(save_failures) + " failed), " + std::to_string(drops) + " cache drops, " +
                  std::to_string(torn) + " torn images");
  EXPECT_EQ(torn, 0);
  EXPECT_GT(saves - save_failures, 0);
  for (long long g : seen) EXPECT_TRUE(committed.count(g)) << "generation " << g << " was never stored";

  // Afterwards: the partition holds a stored image, the cache file (when
  // present) the same bytes, no node is left and the lock is free.
  const std::string stored = Image(OM_MTD_INDEX_CONFIG).substr(0, kSize);
  const long long last = Check(reinterpret_cast<const unsigned char *>(stored.data()));
  EXPECT_TRUE(committed.count(last));
  EXPECT_FALSE(omtest::Exists(P("/tmp/scfgdnd")));
  if (omtest::Exists(P("/tmp/scfgdndf"))) {
    // A save refused at the node while a dropped cache file was being
    // replaced leaves a new, empty one; short files are never trusted.
    const std::string cache = omtest::ReadFile(P("/tmp/scfgdndf"));
    EXPECT_TRUE(cache.size() < kSize || cache.substr(0, kSize) == stored);
    const int fd = open(P("/tmp/scfgdndf").c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    ASSERT_EQ(fcntl(fd, F_GETLK, &fl), 0);
    EXPECT_EQ(fl.l_type, F_UNLCK);
    close(fd);
  }
  unsigned char buf[kSize];
  ASSERT_EQ(OmSysCfgReadFlash(buf, kSize), 0);
  EXPECT_EQ(Check(buf), last);
  EXPECT_TRUE(omtest::ReadFile(P("/tmp/scfgdndf")).substr(0, kSize) == stored);
}

}  // namespace
