// Loaders and savers on the real clock, in three mixes. Every stored image
// checks itself: its generation number stands at four places and every
// other byte follows from it, so a torn or mixed image, from the cache file
// or from flash, cannot pass for a good one.
//
// Every call is logged with its times, result and back-off, and every kind
// of failure that the rules do not allow is counted and fails the test:
// a load that backed off or failed while no save ran, a save that backed
// off while no other save ran or that failed for anything but another
// save's lock, a torn image, an image never stored, an image older than one
// whose save had returned before the load began, and afterwards a cache
// file that disagrees with the flash, a node or a lock left behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <sstream>
#include <unistd.h>

#include "flash/CacheFile.h"
#include "flash/FlashFixture.h"
#include "stress/StressSupport.h"

namespace {

constexpr int kSize = OM_SYS_CFG_SIZE;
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

struct Call {
  char kind;  // 'L' load, 'S' save
  long long start, end;
  int rc;
  long long gen;     // loaded (-1 torn) or saved
  unsigned slept;    // seconds of back-off
  // Why a call failed, from its report: 'l' the save lock refused at every
  // attempt ("lockf scfgdndf Fail."), 'n' the node path taken ("mknode" or
  // "node_open"), 'r' a load refused at every question (no report), 'o'
  // anything else.
  char why;
};

struct Mix {
  const char *name;
  int loaders, savers;
  int drop_every;     // a loader removes the cache file every n loads (0: never)
  int save_pause_ms;  // a saver's pause between saves, at most
};

class ConfigStress : public omtest::FlashTest {};

// Drops the cache file as the library's own removers do: under a load's
// lock, taken without waiting, and only while the path still names the
// locked file; a drop that meets a lock waits for the next turn. A plain
// unlink could take the file from a save between its lock and its cache
// write: that save's image would then never reach the path, and the file a
// load makes there meanwhile would keep the older image after the save
// returned.
void DropCache() {
  struct stat st {};
  const om::Fd cache = om::flash::OpenCacheFile(O_RDWR, false, &st);
  if (cache.ok() && om::flash::TryLoadLock(cache.get())) om::flash::RemoveIfStill(cache.get());
}

// Sorted, merged intervals; whether [a, b] meets one of them.
struct Intervals {
  std::vector<std::pair<long long, long long>> v;
  void Close() {
    std::sort(v.begin(), v.end());
    std::vector<std::pair<long long, long long>> m;
    for (auto &iv : v) {
      if (!m.empty() && iv.first <= m.back().second) m.back().second = std::max(m.back().second, iv.second);
      else m.push_back(iv);
    }
    v.swap(m);
  }
  bool Meets(long long a, long long b) const {
    auto it = std::upper_bound(v.begin(), v.end(), std::make_pair(b, LLONG_MAX));
    return it != v.begin() && std::prev(it)->second >= a;
  }
};

TEST_F(ConfigStress, LoadsAndSavesUnderEveryMix) {
  Partition(OM_MTD_INDEX_CONFIG, 4 * 16384, 16384, kNand);
  const Mix mixes[] = {
      {"16 loaders, no saver", 16, 0, 0, 0},
      {"16 loaders dropping the cache, no saver", 16, 0, 40, 0},
      {"4 loaders dropping the cache, 1 saver", 4, 1, 40, 20},
      {"8 loaders dropping the cache, 8 savers", 8, 8, 40, 50},
      {"4 loaders, 1 saver now and then", 4, 1, 0, 400},
  };
  const auto budget = stress::Budget();
  uint32_t base = 1;
  for (const Mix &mix : mixes) {
    SCOPED_TRACE(mix.name);
    unsigned char initial[kSize];
    Build(base, initial);
    ASSERT_EQ(OmSysCfgSave2Flash(initial, kSize), 0);
    const long long t0 = stress::MonoNanos();
    const auto kids = stress::Swarm(mix.loaders + mix.savers, [&](int i, std::string &report) {
      srand(static_cast<unsigned>(getpid()));
      // The library's reports go to a file of this process, so that a
      // failed save can be told by its message.
      FILE *err = tmpfile();
      if (err == nullptr || dup2(fileno(err), 2) < 0) return 3;
      off_t seen_err = 0;
      const bool saver = i >= mix.loaders;
      std::ostringstream log;
      uint32_t counter = 0;
      long n = 0;
      const auto end = std::chrono::steady_clock::now() + budget;
      while (std::chrono::steady_clock::now() < end) {
        ++n;
        if (!saver && mix.drop_every != 0 && n % mix.drop_every == 0) DropCache();
        Call c{};
        const unsigned slept = OmHostSleptSeconds();
        c.start = stress::MonoNanos();
        if (saver) {
          c.kind = 'S';
          c.gen = (static_cast<long long>(i + 1) << 24) | (base << 16) | ++counter;
          Build(static_cast<uint32_t>(c.gen), gOmSysCfg);
          c.rc = OmSysCfgStore();
        } else {
          c.kind = 'L';
          unsigned char buf[kSize];
          c.rc = OmSysCfgReadFlash(buf, kSize);
          c.gen = c.rc == 0 ? Check(buf) : 0;
        }
        c.end = stress::MonoNanos();
        c.slept = OmHostSleptSeconds() - slept;
        c.why = '-';
        if (c.rc != 0) {
          std::string text;
          char chunk[4096];
          for (ssize_t k; (k = pread(2, chunk, sizeof chunk, seen_err)) > 0; seen_err += k) text.append(chunk, k);
          if (text.find(">lockf scfgdndf Fail.\n") != std::string::npos) c.why = 'l';
          else if (text.find(">mknode ") != std::string::npos || text.find(">node_open error") != std::string::npos)
            c.why = 'n';
          else if (!saver && text.empty()) c.why = 'r';
          else c.why = 'o';
        }
        seen_err = lseek(2, 0, SEEK_END);
        log << c.kind << ' ' << c.start << ' ' << c.end << ' ' << c.rc << ' ' << c.gen << ' ' << c.slept << ' '
            << c.why << '\n';
        if (saver && mix.save_pause_ms > 0) usleep(static_cast<useconds_t>(rand() % (mix.save_pause_ms * 1000)));
      }
      report = log.str();
      return 0;
    });
    const double seconds = (stress::MonoNanos() - t0) / 1e9;

    std::vector<Call> loads, saves;
    for (const auto &k : kids) {
      ASSERT_EQ(k.status, 0) << "a process crashed";
      std::istringstream in(k.report);
      Call c{};
      while (in >> c.kind >> c.start >> c.end >> c.rc >> c.gen >> c.slept >> c.why)
        (c.kind == 'S' ? saves : loads).push_back(c);
    }
    // Which save each stored generation came from; the initial image was
    // stored before anything began.
    std::map<long long, const Call *> by_gen;
    for (const Call &s : saves) by_gen[s.gen] = &s;
    Intervals save_calls;
    for (const Call &s : saves) save_calls.v.emplace_back(s.start, s.end);
    save_calls.Close();
    // For an instant t: the latest start among saves that had returned 0 by t.
    std::vector<std::pair<long long, long long>> returned;  // end, start
    for (const Call &s : saves)
      if (s.rc == 0) returned.emplace_back(s.end, s.start);
    std::sort(returned.begin(), returned.end());
    for (size_t k = 1; k < returned.size(); ++k) returned[k].second = std::max(returned[k].second, returned[k - 1].second);
    auto latest_start_returned_before = [&](long long t) {
      auto it = std::lower_bound(returned.begin(), returned.end(), std::make_pair(t, LLONG_MIN));
      return it == returned.begin() ? LLONG_MIN : std::prev(it)->second;
    };

    long load_backoffs = 0, load_backoff_s = 0, load_failed = 0, save_backoffs = 0, save_backoff_s = 0;
    long refused_by_save = 0;
    std::map<char, long> load_failed_by;
    std::map<std::string, long> bad;  // failures the rules do not allow, by kind
    for (const Call &l : loads) {
      if (l.slept > 0) ++load_backoffs, load_backoff_s += l.slept;
      if (l.rc != 0) ++load_failed, ++load_failed_by[l.why];
      const bool save_ran = save_calls.Meets(l.start, l.end);
      if (l.slept > 0 && !save_ran) ++bad["load backed off with no save running"];
      if (l.rc != 0 && !save_ran) ++bad["load failed with no save running"];
      if (l.rc != 0) continue;
      if (l.gen < 0) {
        ++bad["torn image"];
        continue;
      }
      long long stored_end = LLONG_MIN;
      if (l.gen != base) {
        auto it = by_gen.find(l.gen);
        if (it == by_gen.end() || it->second->rc != 0) {
          ++bad["image never stored"];
          continue;
        }
        stored_end = it->second->end;
      }
      if (stored_end < latest_start_returned_before(l.start)) ++bad["older image after a returned save"];
    }
    for (const Call &s : saves) {
      if (s.slept > 0) ++save_backoffs, save_backoff_s += s.slept;
      bool other_save = false;
      for (const Call &o : saves)
        if (&o != &s && o.start <= s.end && o.end >= s.start) other_save = true;
      if (s.slept > 0 && !other_save) ++bad["save backed off with no other save running"];
      if (s.rc == 0) continue;
      if (s.why == 'l' && other_save) ++refused_by_save;
      else ++bad["save refused by anything but a save"];
    }

    // Afterwards: the partition holds a stored image, the cache file (when
    // whole) the same bytes, no node is left and the lock is free.
    const std::string stored = Image(OM_MTD_INDEX_CONFIG).substr(0, kSize);
    const long long last = Check(reinterpret_cast<const unsigned char *>(stored.data()));
    if (last < 0) ++bad["torn image in the partition"];
    if (omtest::Exists(P("/tmp/scfgdnd"))) ++bad["node left"];
    if (omtest::Exists(P("/tmp/scfgdndf"))) {
      const std::string cache = omtest::ReadFile(P("/tmp/scfgdndf"));
      if (cache.size() >= kSize && cache.substr(0, kSize) != stored) ++bad["stale cache file"];
      const int fd = open(P("/tmp/scfgdndf").c_str(), O_RDWR);
      struct flock fl {};
      fl.l_type = F_WRLCK;
      fl.l_whence = SEEK_SET;
      if (fd < 0 || fcntl(fd, F_GETLK, &fl) != 0 || fl.l_type != F_UNLCK) ++bad["lock left"];
      if (fd >= 0) close(fd);
    }
    unsigned char buf[kSize];
    if (OmSysCfgReadFlash(buf, kSize) != 0 || Check(buf) != last) ++bad["final load disagrees with the flash"];

    std::ostringstream fig;
    fig.setf(std::ios::fixed);
    fig.precision(0);
    fig << "stress config, " << mix.name << ": " << loads.size() / seconds << " loads/s, " << saves.size() / seconds
        << " saves/s; " << loads.size() << " loads (" << load_backoffs << " backed off, " << load_backoff_s << " s; "
        << load_failed << " failed: " << load_failed_by['r'] << " refused at every question, " << load_failed_by['n']
        << " at the node, " << load_failed_by['o'] << " other), " << saves.size() << " saves (" << save_backoffs << " backed off, "
        << save_backoff_s << " s; " << refused_by_save << " refused by another save); not allowed:";
    long total_bad = 0;
    for (const auto &[kind, count] : bad) fig << ' ' << kind << ' ' << count << ';', total_bad += count;
    if (bad.empty()) fig << " none";
    stress::Figures(fig.str());
    EXPECT_EQ(total_bad, 0);
    EXPECT_GT(loads.size(), 0u);
    if (mix.savers > 0) EXPECT_GT(returned.size(), 0u) << "no save got through";
    base += 1;
  }
}

}  // namespace
