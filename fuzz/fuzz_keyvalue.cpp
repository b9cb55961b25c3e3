// The key/value reader over arbitrary file bytes, against the model of the
// format: every entry of OmCreateNode's list in order, and for the file's
// keys and one more key the buffer, result and standard error of
// OmSearchKeyword, OmGetConfigValue and OmGetTableValue. Input: one byte
// for the size of the lookup buffer (0 to 255), one byte whose bit 0 means
// "no file", then the file, then (after a separator) the extra key.
#include <cstdlib>
#include <cstring>
#include <string>

#include "FuzzSupport.h"
#include "OmCgi.h"
#include "model/Models.h"

namespace {

constexpr const char *kPath = "/etc/content/fuzz.conf";

std::string Joined(const ommodel::List &list) {
  std::string s;
  for (const auto &e : list) s += e.key + '\x1f' + e.value + '\x1e';
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  omfuzz::SetUp();
  if (size < 2) return 0;
  const unsigned out_size = data[0];
  const bool absent = (data[1] & 1) != 0;
  auto parts = omfuzz::Split(data + 2, size - 2, 2);
  parts.resize(2);
  const std::string_view file = parts[0];
  const std::string input(reinterpret_cast<const char *>(data), size);
  if (absent)
    omfuzz::RemoveFile(kPath);
  else
    omfuzz::WriteFile(kPath, file);
  const ommodel::Text model_file = absent ? std::nullopt : std::optional<std::string>(file);

  // The list, read twice into one list: the second file's entries in front.
  OmNode *list = nullptr;
  int rc1 = 0, rc2 = 0;
  const omfuzz::Stdio io = omfuzz::CaptureStdio([&] {
    rc1 = OmCreateNode(kPath, &list);
    rc2 = OmCreateNode(kPath, &list);
  });
  ommodel::List want;
  std::string want_err;
  if (absent) {
    want_err = std::string("No such file or directory. (") + kPath + ")\n";
    want_err += want_err;
  } else {
    ommodel::AddFile(want, file);
    ommodel::AddFile(want, file);
  }
  const int want_rc = absent ? -1 : 0;
  if (rc1 != want_rc || rc2 != want_rc) omfuzz::Differ("OmCreateNode result", input, std::to_string(rc1), std::to_string(want_rc));
  ommodel::List got;
  for (const OmNode *n = list; n != nullptr; n = n->next) {
    if (n->key == nullptr || n->value == nullptr) omfuzz::Fail("entry without texts");
    got.push_back({n->key, n->value});
  }
  if (Joined(got) != Joined(want)) omfuzz::Differ("OmCreateNode list", input, Joined(got), Joined(want));
  if (io.err != want_err || !io.out.empty()) omfuzz::Differ("OmCreateNode stderr", input, io.out + io.err, want_err);

  std::vector<std::string> keys{omfuzz::Text(parts[1])};
  // Keys spread over the file: each lookup reads the whole file again.
  for (size_t k = 0; k < want.size() && keys.size() < 12; k += 1 + want.size() / 11) keys.push_back(want[k].key);

  // Canaries on both sides of the given size.
  char *block = static_cast<char *>(std::malloc(out_size + 2));
  char *out = block + 1;
  for (const std::string &key : keys) {
    const ommodel::Entry *e = ommodel::Search(want, key);
    const OmNode *found = OmSearchKeyword(list, key.c_str());
    if ((found == nullptr) != (e == nullptr) || (found != nullptr && e->value != found->value))
      omfuzz::Differ("OmSearchKeyword", input + "|" + key, found ? found->value : "(none)", e ? e->value : "(none)");

    for (int table = 0; table < 2; ++table) {
      std::memset(block, 0x7f, out_size + 2);
      int rc = 0;
      const omfuzz::Stdio lookup = omfuzz::CaptureStdio([&] {
        rc = table ? OmGetTableValue(key.c_str(), kPath, out, out_size)
                   : OmGetConfigValue(key.c_str(), list, out, out_size);
      });
      const ommodel::Lookup m = table ? ommodel::TableValue(model_file, kPath, key, out_size)
                                      : ommodel::ConfigValue(want, key, out_size);
      const char *what = table ? "OmGetTableValue" : "OmGetConfigValue";
      if (block[0] != 0x7f || block[out_size + 1] != 0x7f) omfuzz::Fail("wrote past the buffer", key);
      if (rc != m.rc) omfuzz::Differ(what, input + "|" + key, std::to_string(rc), std::to_string(m.rc));
      if (std::string(out, out_size) != m.out) omfuzz::Differ(what, input + "|" + key, std::string(out, out_size), m.out);
      if (lookup.err != m.err || !lookup.out.empty()) omfuzz::Differ(what, input + "|" + key, lookup.out + lookup.err, m.err);
    }
  }
  std::free(block);
  OmDeleteNode(list);
  return 0;
}
