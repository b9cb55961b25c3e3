/*
 * Starts a set of child processes together and collects their results. Swarm forks them all before
 * letting any run its body, then waits for them in the order they were forked. Each child hands
 * its report over through its own temporary file, so a long report cannot block it as a full pipe
 * would.
 */
#include "stress/StressSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/Capture.h"

namespace stress {

std::chrono::steady_clock::duration Budget() {
  const char *s = std::getenv("OMCGI_STRESS_SECONDS");
  const double seconds = s != nullptr && *s != '\0' ? std::atof(s) : 4.0;
  return std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
}

long long MonoNanos() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

std::vector<Child> Swarm(int count, const std::function<int(int, std::string &)> &body) {
  int gate[2];
  if (pipe(gate) != 0) std::abort();
  // Text still buffered here would be copied into every child and printed again when the child
  // flushes.
  std::fflush(nullptr);
  std::vector<std::pair<pid_t, int>> kids;
  for (int i = 0; i < count; ++i) {
    char name[] = "/tmp/omstress-XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0) std::abort();
    unlink(name);
    const pid_t pid = fork();
    if (pid < 0) std::abort();
    if (pid == 0) {
      // The read below ends only when no process holds the write end, so a child that kept its
      // copy would hold up itself and its siblings.
      close(gate[1]);
      char c;
      (void)!read(gate[0], &c, 1);  // returns for all when the parent closes
      if (!std::freopen("/dev/null", "w", stdout)) _exit(3);
      std::string report;
      const int rc = body(i, report);
      if (write(fd, report.data(), report.size()) != static_cast<ssize_t>(report.size())) _exit(4);
      std::fflush(nullptr);
      _exit(rc);
    }
    kids.emplace_back(pid, fd);
  }
  close(gate[0]);
  close(gate[1]);
  std::vector<Child> out;
  for (auto [pid, fd] : kids) {
    int st = 0;
    waitpid(pid, &st, 0);
    Child c;
    c.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    char buf[4096];
    // Parent and child share one file offset, which the child's write left at the end of the
    // report.
    lseek(fd, 0, SEEK_SET);
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) c.report.append(buf, static_cast<size_t>(n));
    close(fd);
    out.push_back(std::move(c));
  }
  return out;
}

void Figures(const std::string &line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
  ::testing::Test::RecordProperty("figures", line);
}

}  // namespace stress
