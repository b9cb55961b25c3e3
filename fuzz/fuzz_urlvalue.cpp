// GetUrlValue and GetSessionID over arbitrary query strings. Input parts:
// one byte giving the output size (1 to 64), the parameter name, the query.
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzSupport.h"
#include "OmCgi.h"

namespace {

std::vector<std::string> Pieces(const std::string &text, std::string_view seps) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : text) {
    if (seps.find(c) != std::string_view::npos) {
      if (!cur.empty()) out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

// The documented lookup: pieces pair up name, value, name, value.
std::string Reference(const std::string &query, const std::string &name) {
  const auto p = Pieces(query, "=&");
  for (size_t i = 0; i < p.size(); i += 2) {
    if (p[i] == name) return i + 1 < p.size() ? p[i + 1] : "";
  }
  return "";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  auto parts = omfuzz::Split(data, size, 3);
  parts.resize(3);
  const unsigned out_size = 1 + (parts[0].empty() ? 16u : static_cast<unsigned char>(parts[0][0]) % 64u);
  const std::string name = omfuzz::Text(parts[1]);
  const std::string query = omfuzz::Text(parts[2]);
  setenv("QUERY_STRING", query.c_str(), 1);

  char *out = static_cast<char *>(std::malloc(out_size));
  GetUrlValue(name.c_str(), out, out_size);
  if (memchr(out, '\0', out_size) == nullptr) omfuzz::Fail("GetUrlValue left no terminator");
  std::string expected = Reference(query, name);
  if (expected.empty()) expected = "web";
  expected = expected.substr(0, out_size - 1);
  if (expected != out) omfuzz::Fail("GetUrlValue", query);
  std::free(out);

  char *sid = static_cast<char *>(std::malloc(17));
  std::memcpy(sid, "untouched", 10);
  GetSessionID(sid);
  const size_t amp = query.rfind('&');
  const std::string want = amp == std::string::npos ? "untouched" : query.substr(amp + 1, 16);
  if (want != sid) omfuzz::Fail("GetSessionID", query);
  std::free(sid);
  unsetenv("QUERY_STRING");
  return 0;
}
