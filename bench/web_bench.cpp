// Page output and form decoding at the sizes of real pages and beyond:
// the per-item cost must stay flat as the inputs grow.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "OmCgi.h"

namespace {

// Works in a private directory through relative paths, which the library
// takes as they are on every platform.
struct WorkDir {
  WorkDir() {
    char tmpl[] = "/tmp/omcgi-bench-XXXXXX";
    if (mkdtemp(tmpl) == nullptr || chdir(tmpl) != 0) std::abort();
    path = tmpl;
  }
  ~WorkDir() {
    std::string cmd = "rm -rf '" + path + "'";
    if (std::system(cmd.c_str()) != 0) std::perror("rm");
  }
  std::string path;
};

void WriteText(const char *path, const std::string &text) {
  std::FILE *f = std::fopen(path, "w");
  if (f == nullptr || std::fwrite(text.data(), 1, text.size(), f) != text.size()) std::abort();
  std::fclose(f);
}

// Standard output goes to /dev/null while a benchmark writes pages.
class QuietStdout {
 public:
  QuietStdout() : saved_(dup(1)) {
    std::fflush(stdout);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    close(null);
  }
  ~QuietStdout() {
    std::fflush(stdout);
    dup2(saved_, 1);
    close(saved_);
  }

 private:
  int saved_;
};

// A table of `entries` keys and a template of about 100 bytes per keyword
// using `keywords` keywords spread over those keys.
void MakePage(int keywords, int entries) {
  std::string table, page;
  for (int i = 0; i < entries; ++i) table += "KEY" + std::to_string(i) + "=value of entry " + std::to_string(i) + "\n";
  const int distinct = keywords < entries ? keywords : entries;
  for (int i = 0; i < keywords; ++i) {
    std::string line = "<tr><td class=\"label\">Item " + std::to_string(i) + "</td><td>%%KEY" +
                       std::to_string(i % distinct) + "%%</td></tr>";
    line.resize(99, ' ');
    page += line + "\n";
  }
  WriteText("page.tbl", table);
  WriteText("page.html", page);
}

void RenderPage(benchmark::State &state, int keywords, int entries) {
  WorkDir dir;
  MakePage(keywords, entries);
  QuietStdout quiet;
  for (auto _ : state) {
    if (OmPrintVarHTML("page.tbl", "page.html") != 0) state.SkipWithError("render failed");
  }
  state.SetComplexityN(keywords + entries);
  state.counters["ns_per_item"] = benchmark::Counter(
      static_cast<double>(keywords + entries), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_Page_20KiB_200kw_500entries(benchmark::State &state) { RenderPage(state, 200, 500); }
void BM_Page_10000kw_10000entries(benchmark::State &state) { RenderPage(state, 10000, 10000); }
void BM_Page_Scaling(benchmark::State &state) {
  const int n = static_cast<int>(state.range(0));
  RenderPage(state, n, n);
}
BENCHMARK(BM_Page_20KiB_200kw_500entries)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Page_10000kw_10000entries)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Page_Scaling)->RangeMultiplier(2)->Range(625, 20000)->Complexity(benchmark::oN)->Unit(benchmark::kMicrosecond);

void FreeVars(char **vars) {
  for (char **p = vars; *p != nullptr; ++p) std::free(*p);
  std::free(vars);
}

void BM_GetCgiVars_Query10Fields(benchmark::State &state) {
  setenv("REQUEST_METHOD", "GET", 1);
  setenv("QUERY_STRING", "sid=1234&lang=en&ip=192.168.1.10&mask=255.255.255.0&gw=192.168.1.1&dns=8.8.8.8"
                         "&name=Meeting+Room+2&loc=Floor%203&mode=1&save=Apply", 1);
  for (auto _ : state) FreeVars(getcgivars());
}
BENCHMARK(BM_GetCgiVars_Query10Fields);

// A POST body of `fields` fields of about 10.5 bytes each, one in 20 with an
// escape (1.005 MiB at 100,000).
void PostBody(benchmark::State &state, int fields) {
  WorkDir dir;
  std::string body;
  for (int i = 0; i < fields; ++i) {
    body += (i ? "&f" : "f") + std::to_string(i % 100000) + "=" + std::string(i % 2 ? 3 : 2, 'v');
    if (i % 20 == 0) body += "%41";
  }
  WriteText("body", body);
  if (std::freopen("body", "r", stdin) == nullptr) std::abort();
  setenv("REQUEST_METHOD", "POST", 1);
  setenv("CONTENT_TYPE", "application/x-www-form-urlencoded", 1);
  setenv("CONTENT_LENGTH", std::to_string(body.size()).c_str(), 1);
  for (auto _ : state) {
    std::rewind(stdin);
    FreeVars(getcgivars());
  }
  state.SetComplexityN(fields);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(body.size()));
  state.counters["ns_per_field"] = benchmark::Counter(
      fields, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_GetCgiVars_Post1MiB_100000Fields(benchmark::State &state) { PostBody(state, 100000); }
void BM_GetCgiVars_PostScaling(benchmark::State &state) { PostBody(state, static_cast<int>(state.range(0))); }
BENCHMARK(BM_GetCgiVars_Post1MiB_100000Fields)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetCgiVars_PostScaling)->RangeMultiplier(2)->Range(12500, 200000)->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond);

}  // namespace
