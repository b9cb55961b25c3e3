// Shared by the fuzz harnesses: one sandbox root per process, input split
// into parts, and a loud failure that libFuzzer (or the replay) reports.
#pragma once

#include <cstddef>
#include <cstdint>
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

// Up to `max` parts; the last one takes the rest of the input.
std::vector<std::string_view> Split(const uint8_t *data, size_t size, size_t max);
// The text of a part as far as a C text can carry it (up to its first NUL).
std::string Text(std::string_view part);

// An invariant of the library does not hold: report and abort.
[[noreturn]] void Fail(const char *what, std::string_view detail = {});

}  // namespace omfuzz
