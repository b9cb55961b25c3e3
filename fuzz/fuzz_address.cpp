// ip2int, mac2arr and Strtoint over arbitrary texts, against the model of
// the conversions: the results, the six bytes and the log lines on
// standard error.
#include <cstdlib>
#include <cstring>
#include <string>

#include "FuzzSupport.h"
#include "OmCgi.h"
#include "model/Models.h"

// Text ends at the first zero byte, so input after it plays no part. The three conversions then
// run in turn on the same buffer.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  omfuzz::SetUp();
  const std::string text = omfuzz::Text(std::string_view(reinterpret_cast<const char *>(data), size));
  // Exactly sized copies: both split their text in place.
  char *buf = static_cast<char *>(std::malloc(text.size() + 1));

  std::memcpy(buf, text.c_str(), text.size() + 1);
  int ip = 0;
  const omfuzz::Stdio io = omfuzz::CaptureStdio([&] { ip = ip2int(buf); });
  const uint32_t want_ip = ommodel::Ip2int(text);
  // Compared and shown as unsigned, so a result with the top bit set does not print as negative:
  // all bits set reads 4294967295, not -1.
  if (static_cast<uint32_t>(ip) != want_ip) omfuzz::Differ("ip2int", text, std::to_string(static_cast<uint32_t>(ip)), std::to_string(want_ip));
  if (!io.out.empty() || !io.err.empty()) omfuzz::Differ("ip2int output", text, io.out + io.err, "");

  // The call before may have changed the buffer, so each conversion gets a fresh copy of the text.
  std::memcpy(buf, text.c_str(), text.size() + 1);
  OmCfgValue value;
  // The fill makes stray writes visible: the first six bytes must match the model and the rest
  // must still hold 0xa5.
  std::memset(&value, 0xa5, sizeof value);
  const omfuzz::Stdio io2 = omfuzz::CaptureStdio([&] { mac2arr(&value, buf); });
  const ommodel::Mac want_mac = ommodel::Mac2arr(text);
  const std::string got(reinterpret_cast<char *>(value.value), 6);
  const std::string want(reinterpret_cast<const char *>(want_mac.bytes), 6);
  if (got != want) omfuzz::Differ("mac2arr", text, got, want);
  for (size_t i = 6; i < sizeof value.value; ++i)
    if (value.value[i] != 0xa5) omfuzz::Fail("mac2arr wrote past the address", text);
  // Unlike the other two, mac2arr may write to standard error, but exactly what the model
  // predicts.
  if (io2.err != want_mac.err || !io2.out.empty()) omfuzz::Differ("mac2arr stderr", text, io2.out + io2.err, want_mac.err);

  std::memcpy(buf, text.c_str(), text.size() + 1);
  int byte = 0;
  const omfuzz::Stdio io3 = omfuzz::CaptureStdio([&] { byte = Strtoint(buf); });
  const int want_byte = ommodel::Strtoint(text);
  if (byte != want_byte) omfuzz::Differ("Strtoint", text, std::to_string(byte), std::to_string(want_byte));
  if (!io3.out.empty() || !io3.err.empty()) omfuzz::Differ("Strtoint output", text, io3.out + io3.err, "");
  std::free(buf);
  return 0;
}
