// Page output over arbitrary keyword tables and templates, against the
// model of the marker rules and the precedence of the two tables: all of
// standard output, standard error and the result. Input: one byte of
// flags (bit 0, 1, 2: no first table, no second table, no template; bit 3:
// OmPrintVarHTML with the first table only), then the first table, the
// second table and the template, separated.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "FuzzSupport.h"
#include "OmCgi.h"
#include "model/Models.h"

namespace {

constexpr const char *kFirst = "/etc/content/fuzz1.tbl";
constexpr const char *kSecond = "/etc/content/fuzz2.tbl";
constexpr const char *kTemplate = "/etc/content/fuzz.html";

ommodel::Text Place(const char *path, bool absent, std::string_view bytes) {
  if (absent) {
    omfuzz::RemoveFile(path);
    return std::nullopt;
  }
  omfuzz::WriteFile(path, bytes);
  return std::string(bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  omfuzz::SetUp();
  if (size < 1) return 0;
  const unsigned flags = data[0];
  auto parts = omfuzz::Split(data + 1, size - 1, 3);
  parts.resize(3);
  const auto first = Place(kFirst, flags & 1, parts[0]);
  const auto second = Place(kSecond, flags & 2, parts[1]);
  const auto tmpl = Place(kTemplate, flags & 4, parts[2]);
  const bool var = (flags & 8) != 0;

  int rc = 0;
  const omfuzz::Stdio io = omfuzz::CaptureStdio([&] {
    rc = var ? OmPrintVarHTML(kFirst, kTemplate) : OmPrintHTML(kFirst, kSecond, kTemplate);
  });
  const ommodel::Page want = var ? ommodel::PrintVarHTML(first, kFirst, tmpl, kTemplate)
                                 : ommodel::PrintHTML(first, kFirst, second, kSecond, tmpl, kTemplate);
  const std::string input(reinterpret_cast<const char *>(data), size);
  const char *what = var ? "OmPrintVarHTML" : "OmPrintHTML";
  if (rc != want.rc) omfuzz::Differ(what, input, std::to_string(rc), std::to_string(want.rc));
  if (io.out != want.out) omfuzz::Differ(what, input, io.out, want.out);
  if (io.err != want.err) omfuzz::Differ(what, input, io.err, want.err);
  return 0;
}
