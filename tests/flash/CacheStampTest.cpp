// A save stamps the cache file later than the file was, even when the
// file's time is ahead of the clock: a load that read it before the save
// must see that it changed.
#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>
#include <string>

#include "flash/FlashFixture.h"

namespace {

constexpr int kSize = OM_SYS_CFG_SIZE;

class CacheStamp : public omtest::FlashTest {};

TEST_F(CacheStamp, SaveStampsTheCacheFileLaterThanItWas) {
  Partition(OM_MTD_INDEX_CONFIG, 4 * 16384, 16384, kNand);
  const std::string path = P("/tmp/scfgdndf");
  for (const long long ahead : {0LL, 1000LL}) {
    SCOPED_TRACE(ahead);
    ASSERT_EQ(OmSysCfgSave2Flash(Pattern(kSize, 1).data(), kSize), 0);
    struct timespec now {};
    ASSERT_EQ(clock_gettime(CLOCK_REALTIME, &now), 0);
    const struct timespec times[2] = {{0, UTIME_OMIT}, {now.tv_sec + ahead, 999999999}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    struct stat before {}, after {};
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    ASSERT_EQ(OmSysCfgSave2Flash(Pattern(kSize, 2).data(), kSize), 0);
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    EXPECT_TRUE(after.st_mtim.tv_sec > before.st_mtim.tv_sec ||
                (after.st_mtim.tv_sec == before.st_mtim.tv_sec && after.st_mtim.tv_nsec > before.st_mtim.tv_nsec))
        << before.st_mtim.tv_sec << "." << before.st_mtim.tv_nsec << " -> " << after.st_mtim.tv_sec << "."
        << after.st_mtim.tv_nsec;
  }
}

}  // namespace
