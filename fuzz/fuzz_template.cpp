// Template output over an arbitrary keyword table and template, against
// the documented marker rules. Input parts: the table file, the template.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "FuzzSupport.h"
#include "KeyValueModel.h"
#include "OmCgi.h"

namespace {

std::string Reference(std::string_view table, std::string_view tmpl) {
  const auto entries = omfuzz::Entries(table);
  auto lookup = [&](std::string_view key, std::string &value) {
    for (auto e = entries.rbegin(); e != entries.rend(); ++e) {
      if (e->first == key) {
        value = e->second;
        return true;
      }
    }
    return false;
  };
  std::string out;
  for (std::string_view piece : omfuzz::FilePieces(tmpl)) {
    bool keyword = false;
    for (;;) {
      const size_t m = piece.find("%%");
      if (m == std::string_view::npos) {
        out += piece;
        break;
      }
      const std::string_view seg = piece.substr(0, m);
      std::string value;
      if (!keyword)
        out += seg;
      else if (lookup(seg, value))
        out += value;
      else
        out += seg;
      keyword = !keyword;
      piece.remove_prefix(m + 2);
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  omfuzz::SetUp();
  auto parts = omfuzz::Split(data, size, 2);
  parts.resize(2);
  omfuzz::WriteFile("/etc/content/fuzz.tbl", parts[0]);
  omfuzz::WriteFile("/etc/content/fuzz.html", parts[1]);

  char *buf = nullptr;
  size_t len = 0;
  FILE *mem = open_memstream(&buf, &len);
  FILE *saved = stdout;
  stdout = mem;
  const int rc = OmPrintVarHTML("/etc/content/fuzz.tbl", "/etc/content/fuzz.html");
  stdout = saved;
  std::fclose(mem);
  const std::string got(buf, len);
  std::free(buf);
  if (rc != 0) omfuzz::Fail("OmPrintVarHTML failed");
  if (got != Reference(parts[0], parts[1])) omfuzz::Fail("template output differs", got);
  return 0;
}
