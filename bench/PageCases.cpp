// Template output, one shot (read the tables, index, write the page):
// OmPrintHTML against the hash-indexed floor and ctemplate, from a 20 KiB
// page (200 keywords over 500 entries) to 1 MiB (10,000 over 10,000).
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

#include "OmCgi.h"
#include "bench/Case.h"
#include "bench/Inputs.h"
#include "bench/floor/TemplateFloor.h"
#ifdef OMBENCH_HAVE_CTEMPLATE
#include "bench/peers/Peers.h"
#endif

namespace {

// Shared by the lambdas of one case through a shared_ptr, because they run long after Register has
// returned.
struct State {
  std::string root;
  int saved_stdout = -1;
};

using Impl = int (*)(const std::string &root);

// The relative names work because NewRoot made the sandbox the working directory.
int Omcgi(const std::string &) { return OmPrintHTML("page1.tbl", "page2.tbl", "page.html"); }
int Floor(const std::string &) { return floor_impl::PrintPage("page1.tbl", "page2.tbl", "page.html"); }
#ifdef OMBENCH_HAVE_CTEMPLATE
int Ctemplate(const std::string &root) {
  return peers::CtemplatePage("page1.tbl", "page2.tbl", (root + "/page.tpl").c_str());
}
#endif

void Register(int keywords, int entries, const char *impl_name, Impl impl) {
  auto st = std::make_shared<State>();
  bench::Case c;
  c.name = "tmpl." + std::to_string(keywords) + "x" + std::to_string(entries) + "/" + impl_name;
  c.setup = [st, keywords, entries] {
    st->root = bench::NewRoot();
    bench::MakePage(st->root, keywords, entries);
    // Pages go to /dev/null, through the process's stdout stream.
    std::fflush(stdout);
    st->saved_stdout = dup(1);
    const int null = open("/dev/null", O_WRONLY);
    // Descriptor 1 now refers to /dev/null by itself, so the extra one can be closed.
    dup2(null, 1);
    close(null);
  };
  c.run = [st, impl] {
    // A failed page stops the benchmark instead of being timed as a fast one.
    if (impl(st->root) != 0) std::abort();
    // Part of the measured run, so writing out the buffered end of the page is counted too.
    std::fflush(stdout);
  };
  c.teardown = [st] {
    // Flushed while stdout is still /dev/null, so no page text reaches the restored stream.
    std::fflush(stdout);
    dup2(st->saved_stdout, 1);
    close(st->saved_stdout);
    bench::RemoveRoot(st->root);
  };
  bench::Add(std::move(c));
}

int RegisterAll() {
  const int sizes[][2] = {{200, 500}, {1000, 1000}, {2500, 2500}, {5000, 5000}, {10000, 10000}};
  for (const auto &s : sizes) {
    Register(s[0], s[1], "omcgi", Omcgi);
    Register(s[0], s[1], "floor", Floor);
#ifdef OMBENCH_HAVE_CTEMPLATE
    Register(s[0], s[1], "ctemplate", Ctemplate);
#endif
  }
  return 0;
}

// Registers the cases before main runs. Cases() creates its list on first use, so the order in
// which the case files initialise does not matter.
const int registered = RegisterAll();

}  // namespace
