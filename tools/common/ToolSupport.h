// What omcfg and omflash share: the tool's own message stream, the quiet
// mode, the --root check and --version.
#pragma once

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <getopt.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "OmCgi.h"
#ifdef OMCGI_PLATFORM_HOST
#include "OmCgiHost.h"
#endif

#ifndef OMCGI_VERSION
#error "OMCGI_VERSION must be defined by the build"
#endif

namespace omtool {

constexpr int kExitDone = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// The tool's own messages; the library writes to fd 2 on its own, which
// -q points elsewhere.
inline std::FILE *&ErrStream() {
  static std::FILE *err = stderr;
  return err;
}

inline void Message(const char *tool, const std::string &text) {
  std::fprintf(ErrStream(), "%s: %s\n", tool, text.c_str());
  std::fflush(ErrStream());
}

inline int UsageError(const char *tool, const std::string &why) {
  std::fprintf(ErrStream(), "%s: %s\nTry '%s --help'.\n", tool, why.c_str(), tool);
  std::fflush(ErrStream());
  return kExitUsage;
}

// Points `fd` at /dev/null and hands back a duplicate of what it was, or -1.
inline int Divert(int fd) {
  const int saved = ::dup(fd);
  if (saved < 0) return -1;
  const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null < 0 || ::dup2(null, fd) < 0) {
    if (null >= 0) ::close(null);
    ::close(saved);
    return -1;
  }
  ::close(null);
  ::fcntl(saved, F_SETFD, FD_CLOEXEC);
  return saved;
}

// -q: the library's diagnostics (fd 2) are dropped; the tool's own
// messages still reach the caller's standard error.
inline bool Quiet() {
  std::fflush(stderr);
  const int saved = Divert(STDERR_FILENO);
  if (saved < 0) return false;
  std::FILE *err = ::fdopen(saved, "w");
  if (err == nullptr) {
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    return false;
  }
  ErrStream() = err;
  return true;
}

// --root DIR on host builds. The folder must exist: the library would
// otherwise make a whole sandbox tree under a misspelt name.
inline int UseRoot(const char *tool, const std::string &dir) {
#ifdef OMCGI_PLATFORM_HOST
  struct stat st;
  if (::stat(dir.c_str(), &st) != 0) {
    Message(tool, "--root " + dir + ": " + std::strerror(errno));
    return kExitUsage;
  }
  if (!S_ISDIR(st.st_mode)) {
    Message(tool, "--root " + dir + ": " + std::strerror(ENOTDIR));
    return kExitUsage;
  }
  if (OmHostSetRoot(dir.c_str()) != 0) {
    Message(tool, "cannot use " + dir + " as the root: " + std::strerror(errno));
    return kExitFailed;
  }
  return kExitDone;
#else
  (void)dir;
  return UsageError(tool, "--root exists only in host builds");
#endif
}

// Host builds: a command that works on the simulated device needs one,
// from --root, the build or OMCGI_HOST_ROOT.
inline int NeedRoot(const char *tool) {
#ifdef OMCGI_PLATFORM_HOST
  if (OmHostGetRoot()[0] == '\0')
    return UsageError(tool, "no simulated device: give --root DIR (or set OMCGI_HOST_ROOT)");
#else
  (void)tool;
#endif
  return kExitDone;
}

inline int Version(const char *tool) {
  std::printf("%s (libOmCgi) %s\n", tool, OMCGI_VERSION);
  return std::fflush(stdout) == 0 ? kExitDone : kExitFailed;
}

// getopt_long's complaint, in the same words whichever libc parsed it
// (opterr is 0): the option as the caller wrote it.
inline int OptionError(const char *tool, int result, int argc, char **argv) {
  const int at = optind - 1;
  std::string name;
  if (at > 0 && at < argc && std::strncmp(argv[at], "--", 2) == 0) {
    name = argv[at];
    const std::size_t eq = name.find('=');
    if (eq != std::string::npos) name.resize(eq);
  } else {
    name = std::string("-") + static_cast<char>(optopt);
  }
  if (result == ':') return UsageError(tool, "option '" + name + "' needs an argument");
  return UsageError(tool, "unknown option '" + name + "'");
}

}  // namespace omtool
