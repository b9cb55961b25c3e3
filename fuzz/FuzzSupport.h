// Shared by the fuzz harnesses: one sandbox root per process, input split
// into parts, and a loud failure that libFuzzer (or the replay) reports.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace omfuzz {

// Parts of an input are separated by this byte (ASCII record separator).
inline constexpr char kSep = '\x1e';
inline constexpr long long kT0 = 1700000000;

// Creates the sandbox (once per process), sends stdout to /dev/null and
// stops the library's clock at kT0.
void SetUp();
// The real path of a library path such as "/etc/content/om.conf".
std::string P(const std::string &abs);
void WriteFile(const std::string &abs, std::string_view bytes);
void RemoveFile(const std::string &abs);
// The library path of session slot file n (1..16), and its bytes (none
// when there is no file).
std::string SlotPath(int n);
std::optional<std::string> ReadSlot(int n);

// Up to `max` parts; the last one takes the rest of the input.
std::vector<std::string_view> Split(const uint8_t *data, size_t size, size_t max);
// The text of a part as far as a C text can carry it (up to its first NUL).
std::string Text(std::string_view part);

// Sets (or, with none, unsets) an environment variable through one fixed
// buffer per name: setenv() keeps every value it ever held, so a harness
// that set a new one per input would grow without bound. Values are cut
// to kEnvMax bytes and to their first zero byte; returns what was set.
inline constexpr size_t kEnvMax = 1 << 16;
std::optional<std::string> SetEnv(const char *name, const std::optional<std::string> &value);

// What a call wrote to standard output and standard error (the streams
// are swapped for memory streams meanwhile).
struct Stdio {
  std::string out, err;
};
Stdio CaptureStdio(const std::function<void()> &fn);

// The library's result and the model's differ: show both and abort.
[[noreturn]] void Differ(const char *what, std::string_view input, std::string_view library,
                         std::string_view model);

// An invariant of the library does not hold: report and abort.
[[noreturn]] void Fail(const char *what, std::string_view detail = {});

}  // namespace omfuzz
