#include <ctemplate/template.h>
#include <ctemplate/template_cache.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "bench/peers/Peers.h"

namespace peers {
namespace {

bool ReadTable(const char *path, ctemplate::TemplateDictionary &dict) {
  std::ifstream in(path);
  if (!in) return false;
  for (std::string line; std::getline(in, line);) {
    const std::size_t eq = line.find('=');
    if (line.empty() || line[0] == '#' || eq == std::string::npos) continue;
    dict.SetValue(line.substr(0, eq), line.substr(eq + 1));
  }
  return true;
}

}  // namespace

int CtemplatePage(const char *first, const char *second, const char *tmpl) {
  ctemplate::TemplateDictionary dict("page");
  if (!ReadTable(first, dict) || !ReadTable(second, dict)) return -1;
  // A cache of its own, so every call parses the template afresh as a new
  // page process would.
  ctemplate::TemplateCache cache;
  std::string out;
  if (!cache.ExpandWithData(tmpl, ctemplate::DO_NOT_STRIP, &dict, nullptr, &out)) return -1;
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}

}  // namespace peers
