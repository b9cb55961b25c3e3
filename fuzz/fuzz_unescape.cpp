// unescape_url and x2c over arbitrary text, against the model of the
// escape rules: the decoded text and every byte pair, and nothing on
// standard output or error.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "OmCgi.h"
#include "model/Models.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string_view raw(reinterpret_cast<const char *>(data), size);
  std::vector<int> got(size > 0 ? size - 1 : 0);
  const omfuzz::Stdio x2c_io = omfuzz::CaptureStdio([&] {
    for (size_t i = 0; i + 1 < size; ++i) got[i] = x2c(raw.data() + i);
  });
  for (size_t i = 0; i + 1 < size; ++i) {
    const int want = ommodel::X2c(data[i], data[i + 1]);
    if (got[i] != want) omfuzz::Differ("x2c", raw.substr(i, 2), std::to_string(got[i]), std::to_string(want));
  }
  if (!x2c_io.out.empty() || !x2c_io.err.empty()) omfuzz::Differ("x2c output", raw, x2c_io.out + x2c_io.err, "");
  const std::string text = omfuzz::Text(raw);
  // Exactly sized, so a read or write past the terminator is caught.
  char *buf = static_cast<char *>(std::malloc(text.size() + 1));
  std::memcpy(buf, text.c_str(), text.size() + 1);
  const omfuzz::Stdio io = omfuzz::CaptureStdio([&] { unescape_url(buf); });
  const std::string want = ommodel::Unescape(text);
  if (want != buf) omfuzz::Differ("unescape_url", text, buf, want);
  if (!io.out.empty() || !io.err.empty()) omfuzz::Differ("unescape_url output", text, io.out + io.err, "");
  std::free(buf);
  return 0;
}
