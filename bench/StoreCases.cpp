// The other library calls of a page request: the configuration load from
// the cache file, the session check over 16 slot files, and a save through
// the flash simulator with its flash operations counted.
#include <cstdlib>
#include <memory>

#include "OmCgi.h"
#include "OmCgiHost.h"
#include "bench/Case.h"
#include "bench/Inputs.h"
#include "bench/WriteCounter.h"

namespace {

// Being volatile, it forces the result to be stored, so the measured call's value counts as used.
volatile int gSink;

struct State {
  std::string root;
  int result = 0;
};

// Each block registers one case with its own State, kept alive by the lambdas that capture it.
int RegisterAll() {
  {
    auto st = std::make_shared<State>();
    bench::Case c;
    c.name = "cfg.init_cache/omcgi";
    c.setup = [st] {
      st->root = bench::NewRoot();
      if (!bench::MakeStoredConfig()) std::abort();
    };
    c.run = [] { gSink = OmSysCfgInit(); };
    c.teardown = [st] { bench::RemoveRoot(st->root); };
    bench::Add(std::move(c));
  }
  {
    auto st = std::make_shared<State>();
    bench::Case c;
    c.name = "session.start16/omcgi";
    c.setup = [st] {
      st->root = bench::NewRoot();
      bench::MakeSettings(st->root);
      bench::MakeSessions(st->root);
      // Has to match the address MakeSessions writes into slot 16, the slot that holds kSessionId.
      setenv("REMOTE_ADDR", bench::kRemoteAddr, 1);
    };
    c.run = [st] { st->result = start_session(bench::kSessionId); };
    c.report = [st] { return "role=" + std::to_string(st->result); };
    c.teardown = [st] { bench::RemoveRoot(st->root); };
    bench::Add(std::move(c));
  }
  {
    auto st = std::make_shared<State>();
    bench::Case c;
    c.name = "cfg.save/omcgi";
    c.setup = [st] {
      st->root = bench::NewRoot();
      if (!bench::MakeStoredConfig()) std::abort();
      // Done in the set-up, ahead of prepare, so that whatever this load costs stays out of the
      // save's counts.
      OmSysCfgInit();
    };
    // Resets both counters before every run, so in a timed loop the report covers the last save,
    // not the sum.
    c.prepare = [] {
      OmHostMtdResetStats(OM_MTD_INDEX_CONFIG);
      bench::CountCacheWrites(true);
    };
    c.run = [st] { st->result = OmSysCfgStore(); };
    // Must be called before teardown, which switches counting off and would make CacheWrites
    // return 0.
    c.report = [st] {
      OmHostMtdStats s{};
      OmHostMtdGetStats(OM_MTD_INDEX_CONFIG, &s);
      return "result=" + std::to_string(st->result) + " erases=" + std::to_string(s.erases) +
             " image_writes=" + std::to_string(s.writes) + " cache_writes=" + std::to_string(bench::CacheWrites());
    };
    c.teardown = [st] {
      bench::CountCacheWrites(false);
      bench::RemoveRoot(st->root);
    };
    bench::Add(std::move(c));
  }
  return 0;
}

const int registered = RegisterAll();

}  // namespace
