/*
 * Gives the harnesses a temporary directory as the library's root, file helpers that work below
 * it, input splitting and captured output. SetUp has to run first: while gRoot is empty, P returns
 * its path unchanged and the file helpers would act on the real system paths. Failures here and
 * differences found by the harnesses end in abort, which is what makes a run count as failed.
 */
#include "FuzzSupport.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <vector>
#include <fcntl.h>
#include <unistd.h>

#include "OmCgiHost.h"

namespace omfuzz {
namespace {

std::string gRoot;

void RemoveRoot() {
  // With an error_code, a removal that fails does not throw, which in an exit handler would
  // terminate the process.
  std::error_code ec;
  if (!gRoot.empty()) std::filesystem::remove_all(gRoot, ec);
}

}  // namespace

void SetUp() {
  if (!gRoot.empty()) return;
  const char *tmp = std::getenv("TMPDIR");
  std::string tmpl = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/omcgi-fuzz-XXXXXX";
  // mkdtemp replaces the X's in place, so tmpl holds the real directory name from here on.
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
  // fclose is checked as well, because buffered bytes may reach the file only then.
  if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0) {
    std::perror(path.c_str());
    std::abort();
  }
}

void RemoveFile(const std::string &abs) { ::unlink(P(abs).c_str()); }

// The number is padded to two digits: 7 gives /var/log/session07, 12 gives /var/log/session12.
std::string SlotPath(int n) {
  return std::string("/var/log/session") + (n < 10 ? "0" : "") + std::to_string(n);
}

std::optional<std::string> ReadSlot(int n) {
  FILE *f = std::fopen(P(SlotPath(n)).c_str(), "rb");
  if (f == nullptr) return std::nullopt;
  std::string s;
  char buf[512];
  for (size_t got; (got = std::fread(buf, 1, sizeof buf, f)) > 0;) s.append(buf, got);
  std::fclose(f);
  return s;
}

std::vector<std::string_view> Split(const uint8_t *data, size_t size, size_t max) {
  std::string_view rest(reinterpret_cast<const char *>(data), size);
  std::vector<std::string_view> parts;
  // Stops one part short of max, so later separators stay in the last part: with max 2, a, kSep,
  // b, kSep, c gives "a" and "b", kSep, "c". Empty input still gives one empty part.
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

std::optional<std::string> SetEnv(const char *name, const std::optional<std::string> &value) {
  static std::map<std::string, std::vector<char>> buffers;
  if (!value) {
    unsetenv(name);
    return std::nullopt;
  }
  std::vector<char> &buf = buffers[name];
  const std::string prefix = std::string(name) + "=";
  // Sized once for the name, '=', kEnvMax bytes and the final zero. Growing it later could move
  // the bytes that the environment still points into.
  if (buf.empty()) buf.resize(prefix.size() + kEnvMax + 1);
  const std::string text = Text(*value).substr(0, kEnvMax);
  std::memcpy(buf.data(), prefix.data(), prefix.size());
  std::memcpy(buf.data() + prefix.size(), text.c_str(), text.size() + 1);
  // putenv keeps the buffer itself, so the same bytes serve every input.
  if (putenv(buf.data()) != 0) {
    std::perror("omfuzz: putenv");
    std::abort();
  }
  return text;
}

Stdio CaptureStdio(const std::function<void()> &fn) {
  char *out = nullptr, *err = nullptr;
  size_t out_len = 0, err_len = 0;
  FILE *mout = open_memstream(&out, &out_len);
  FILE *merr = open_memstream(&err, &err_len);
  if (mout == nullptr || merr == nullptr) std::abort();
  FILE *saved_out = stdout, *saved_err = stderr;
  stdout = mout;
  stderr = merr;
  // fn has to return normally; a jump or throw past this point would leave both streams swapped.
  fn();
  stdout = saved_out;
  stderr = saved_err;
  // The buffers and lengths of memory streams are final only after a flush or close, so the
  // strings are built afterwards. The buffers are then ours to free.
  std::fclose(mout);
  std::fclose(merr);
  Stdio s{std::string(out, out_len), std::string(err, err_len)};
  std::free(out);
  std::free(err);
  return s;
}

namespace {

std::string Visible(std::string_view s) {
  std::string out;
  for (unsigned char c : s) {
    // The backslash is escaped too, so a literal \x0a in the input, shown as \x5cx0a, cannot be
    // mistaken for a newline.
    if (c >= 32 && c < 127 && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    }
  }
  return out;
}

}  // namespace

void Differ(const char *what, std::string_view input, std::string_view library, std::string_view model) {
  std::fprintf(stderr, "omfuzz: %s differs\n  input:   %s\n  library: %s\n  model:   %s\n", what,
               Visible(input).c_str(), Visible(library).c_str(), Visible(model).c_str());
  std::fflush(stderr);
  std::abort();
}

void Fail(const char *what, std::string_view detail) {
  std::fprintf(stderr, "omfuzz: %s [%.*s]\n", what, static_cast<int>(detail.size()), detail.data());
  std::abort();
}

}  // namespace omfuzz
