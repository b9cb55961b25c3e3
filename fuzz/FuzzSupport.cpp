#include "FuzzSupport.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fcntl.h>
#include <unistd.h>

#include "OmCgiHost.h"

namespace omfuzz {
namespace {

std::string gRoot;

void RemoveRoot() {
  std::error_code ec;
  if (!gRoot.empty()) std::filesystem::remove_all(gRoot, ec);
}

}  // namespace

void SetUp() {
  if (!gRoot.empty()) return;
  const char *tmp = std::getenv("TMPDIR");
  std::string tmpl = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/omcgi-fuzz-XXXXXX";
  if (mkdtemp(tmpl.data()) == nullptr || OmHostSetRoot(tmpl.c_str()) != 0) {
    std::perror("omfuzz: sandbox");
    std::abort();
  }
  gRoot = tmpl;
  std::atexit(RemoveRoot);
  if (std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();
  OmHostSetClock(1, kT0);
}

std::string P(const std::string &abs) { return gRoot + abs; }

void WriteFile(const std::string &abs, std::string_view bytes) {
  const std::string path = P(abs);
  FILE *f = std::fopen(path.c_str(), "wb");
  if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0) {
    std::perror(path.c_str());
    std::abort();
  }
}

void RemoveFile(const std::string &abs) { ::unlink(P(abs).c_str()); }

std::vector<std::string_view> Split(const uint8_t *data, size_t size, size_t max) {
  std::string_view rest(reinterpret_cast<const char *>(data), size);
  std::vector<std::string_view> parts;
  while (parts.size() + 1 < max) {
    const size_t at = rest.find(kSep);
    if (at == std::string_view::npos) break;
    parts.push_back(rest.substr(0, at));
    rest.remove_prefix(at + 1);
  }
  parts.push_back(rest);
  return parts;
}

std::string Text(std::string_view part) { return std::string(part.substr(0, part.find('\0'))); }

void Fail(const char *what, std::string_view detail) {
  std::fprintf(stderr, "omfuzz: %s [%.*s]\n", what, static_cast<int>(detail.size()), detail.data());
  std::abort();
}

}  // namespace omfuzz
