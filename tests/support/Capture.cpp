/*
 * Redirects the standard descriptors into temporary files and reads them back once the call or the
 * child has finished. The files are unlinked as soon as they are made and live on through their
 * descriptors, so closing these removes them.
 */
#include "support/Capture.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace omtest {
namespace {

std::string Slurp(int fd) {
  std::string s;
  char buf[4096];
  lseek(fd, 0, SEEK_SET);
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) s.append(buf, static_cast<size_t>(n));
  return s;
}

int TempFd() {
  char name[] = "/tmp/omtest-capture-XXXXXX";
  int fd = mkstemp(name);
  if (fd >= 0) unlink(name);
  return fd;
}

}  // namespace

Output Capture(const std::function<void()> &fn) {
  // Text printed before the call must leave the stdio buffers now, or it would end up in the
  // captured output.
  fflush(stdout);
  fflush(stderr);
  const int out = TempFd(), err = TempFd();
  const int saved_out = dup(1), saved_err = dup(2);
  dup2(out, 1);
  dup2(err, 2);
  fn();
  // This flush must come before descriptors 1 and 2 are restored, or fn's last buffered text would
  // go to the real output.
  fflush(stdout);
  fflush(stderr);
  dup2(saved_out, 1);
  dup2(saved_err, 2);
  close(saved_out);
  close(saved_err);
  Output o;
  o.out = Slurp(out);
  o.err = Slurp(err);
  close(out);
  close(err);
  return o;
}

Output RunInChild(const std::function<int()> &fn, const std::string &stdin_data) {
  fflush(stdout);
  fflush(stderr);
  const int out = TempFd(), err = TempFd(), in = TempFd();
  if (write(in, stdin_data.data(), stdin_data.size()) != static_cast<ssize_t>(stdin_data.size())) abort();
  // The child inherits this offset; without the rewind it would read end of file at once.
  lseek(in, 0, SEEK_SET);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    const int rc = fn();
    exit(rc);  // normal exit: flushes stdio like the library's callers do
  }
  int st = 0;
  waitpid(pid, &st, 0);
  Output o;
  o.out = Slurp(out);
  o.err = Slurp(err);
  o.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  close(out);
  close(err);
  close(in);
  return o;
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string ReadFile(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

void WriteFile(const std::string &path, const std::string &data) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << data;
}

// lstat does not follow links, so a dangling symbolic link counts as existing.
bool Exists(const std::string &path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

bool SetChanged(const std::string &path, long long seconds) {
  const timespec times[2] = {{static_cast<time_t>(seconds), 0}, {static_cast<time_t>(seconds), 0}};
  return utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

}  // namespace omtest
