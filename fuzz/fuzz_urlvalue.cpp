// GetUrlValue and GetSessionID over arbitrary query strings, against the
// model of the rules: every byte of the output buffers, and nothing on
// standard output or standard error. Input parts: one byte giving the
// output size (1 to 64), the parameter name, the query (an empty part
// leaves QUERY_STRING unset).
#include <cstdlib>
#include <cstring>
#include <string>

#include "FuzzSupport.h"
#include "OmCgi.h"
#include "model/Models.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  omfuzz::SetUp();
  auto parts = omfuzz::Split(data, size, 3);
  parts.resize(3);
  const unsigned out_size = 1 + (parts[0].empty() ? 16u : static_cast<unsigned char>(parts[0][0]) % 64u);
  const std::string name = omfuzz::Text(parts[1]);
  const auto query = omfuzz::SetEnv("QUERY_STRING", parts[2].empty() ? std::nullopt
                                                                      : std::optional<std::string>(parts[2]));
  const std::string input(reinterpret_cast<const char *>(data), size);

  // Exactly the given size, so a write past it is caught; the bytes start
  // as garbage, which the call must clear.
  char *out = static_cast<char *>(std::malloc(out_size));
  std::memset(out, 0x5a, out_size);
  const omfuzz::Stdio io = omfuzz::CaptureStdio([&] {
    if (GetUrlValue(name.c_str(), out, out_size) != 0) omfuzz::Fail("GetUrlValue result");
  });
  const std::string want = ommodel::UrlValue(query, name, out_size);
  if (std::string(out, out_size) != want) omfuzz::Differ("GetUrlValue", input, std::string(out, out_size), want);
  if (!io.out.empty() || !io.err.empty()) omfuzz::Differ("GetUrlValue output", input, io.out + io.err, "");
  std::free(out);

  char *sid = static_cast<char *>(std::malloc(17));
  const std::string before("untouched\0garbage", 17);
  std::memcpy(sid, before.data(), 17);
  const omfuzz::Stdio io2 = omfuzz::CaptureStdio([&] {
    if (GetSessionID(sid) != 0) omfuzz::Fail("GetSessionID result");
  });
  const std::string want_sid = ommodel::SessionId(query, before);
  if (std::string(sid, 17) != want_sid) omfuzz::Differ("GetSessionID", input, std::string(sid, 17), want_sid);
  if (!io2.out.empty() || !io2.err.empty()) omfuzz::Differ("GetSessionID output", input, io2.out + io2.err, "");
  std::free(sid);
  return 0;
}
