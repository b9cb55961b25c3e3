// OmCreateNode, OmSearchKeyword and OmGetConfigValue over arbitrary file
// bytes, against the documented format. The first byte sets the size of
// the lookup buffer (0 to 255); the rest is the file.
#include <cstdlib>
#include <cstring>
#include <string>

#include "FuzzSupport.h"
#include "KeyValueModel.h"
#include "OmCgi.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  omfuzz::SetUp();
  if (size == 0) return 0;
  const unsigned out_size = data[0];
  const std::string_view file(reinterpret_cast<const char *>(data + 1), size - 1);
  omfuzz::WriteFile("/etc/content/fuzz.conf", file);

  OmNode *list = nullptr;
  if (OmCreateNode("/etc/content/fuzz.conf", &list) != 0) omfuzz::Fail("OmCreateNode failed");
  const auto want = omfuzz::Entries(file);
  size_t i = want.size();
  for (const OmNode *n = list; n != nullptr; n = n->next) {
    if (i == 0) omfuzz::Fail("more entries than lines");
    --i;
    if (n->key == nullptr || n->value == nullptr) omfuzz::Fail("entry without texts");
    if (want[i].first != n->key || want[i].second != n->value) omfuzz::Fail("entry differs", n->key);
  }
  if (i != 0) omfuzz::Fail("fewer entries than lines");

  // Every key is found as its last occurrence; its value fits or is empty.
  char *out = static_cast<char *>(std::malloc(out_size + 1));
  for (size_t k = 0; k < want.size() && k < 64; ++k) {
    const std::string &key = want[k].first;
    const OmNode *found = OmSearchKeyword(list, key.c_str());
    if (found == nullptr) omfuzz::Fail("key not found", key);
    std::string last;
    for (const auto &e : want)
      if (e.first == key) last = e.second;
    if (last != found->value) omfuzz::Fail("not the last entry of the key", key);
    out[out_size] = '\x7f';  // canary just past the given size
    if (OmGetConfigValue(key.c_str(), list, out, out_size) != 0) omfuzz::Fail("OmGetConfigValue");
    if (out[out_size] != '\x7f') omfuzz::Fail("wrote past the buffer");
    if (out_size > 0) {
      const std::string got(out, strnlen(out, out_size));
      if (last.size() < out_size ? got != last : !got.empty()) omfuzz::Fail("value copy", key);
    }
  }
  std::free(out);
  OmDeleteNode(list);
  return 0;
}
