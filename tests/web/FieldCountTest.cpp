// The array of getcgivars around the sizes at which it grows: every field
// and the terminating NULL inside the block. The probe program runs with
// glibc's allocator checks loaded, which see a write one byte past a
// block; an address-sanitized build sees it by itself.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

struct ProbeRun {
  int status = -1;  // exit status, 128 + signal when killed
  std::string out;
};

// The probe with a GET query, its standard output read whole.
ProbeRun Probe(const std::string &query, const char *arg = "") {
  std::fflush(nullptr);
  int p[2];
  if (pipe(p) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(p[1], 1);
    close(p[0]);
    close(p[1]);
    clearenv();
    setenv("REQUEST_METHOD", "GET", 1);
    setenv("QUERY_STRING", query.c_str(), 1);
    if (!kSanitized) {
      setenv("LD_PRELOAD", "libc_malloc_debug.so.0", 1);
      setenv("GLIBC_TUNABLES", "glibc.malloc.check=3", 1);
    }
    execl("/bin/sh", "sh", "-c", (std::string(CGIVARS_PROBE) + " " + arg + " 2>/dev/null").c_str(), nullptr);
    _exit(127);
  }
  close(p[1]);
  ProbeRun r;
  char buf[4096];
  for (ssize_t n; (n = read(p[0], buf, sizeof buf)) > 0;) r.out.append(buf, static_cast<std::size_t>(n));
  close(p[0]);
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return r;
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return r;
}

TEST(GetCgiVarsArray, HoldsEveryFieldAndItsEndAtEachSize) {
  if (Probe("", "overrun").status == 0) GTEST_SKIP() << "SKIPPED: no allocator check to load (libc_malloc_debug)";
  // The array grows at 16, 32 and 65 fields and is full at 33, 66 and 132.
  for (int fields : {0, 1, 15, 16, 17, 31, 32, 33, 34, 64, 65, 66, 67, 131, 132, 133}) {
    SCOPED_TRACE(fields);
    std::string query, want;
    for (int i = 0; i < fields; ++i) {
      query += (i ? "&f" : "f") + std::to_string(i) + "=" + std::to_string(i);
      want += "f" + std::to_string(i) + "\n" + std::to_string(i) + "\n";
    }
    const ProbeRun r = Probe(query);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, want);
  }
}

}  // namespace
