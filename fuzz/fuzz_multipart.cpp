// OmReadMultipart over an arbitrary request, compared with the model of
// model/MultipartModel.h. Input parts: REQUEST_METHOD, CONTENT_TYPE,
// CONTENT_LENGTH, the caller's buffer sizes, then standard input.
//   - an empty method or type leaves the variable unset; an empty length
//     is the length of standard input, "-" leaves it unset;
//   - each byte of the sizes part is one call's buffer size (byte + 1),
//     taken in turn; no bytes: 4096;
//   - in standard input, the byte 0x1F followed by a byte k stands for
//     16 * k bytes "d", so that short inputs reach past the reader's buffer.
// Any difference from the model, a count outside 1..size, a max_rest that
// the data of a well-formed body later exceeds, or reading past the declared length, fails.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "model/MultipartModel.h"
#include "OmCgi.h"

namespace {

std::optional<std::string> Var(std::string_view part) {
  if (part.empty()) return std::nullopt;
  return omfuzz::Text(part);
}

void Set(const char *name, const std::optional<std::string> &v) { omfuzz::SetEnv(name, v); }

std::string Expand(std::string_view in) {
  std::string out;
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i] == '\x1f' && i + 1 < in.size()) {
      out.append(16u * static_cast<unsigned char>(in[++i]), 'd');
    } else {
      out.push_back(in[i]);
    }
  }
  return out;
}

const char *Name(mpmodel::Outcome o) {
  return o == mpmodel::Outcome::kEnd ? "end" : o == mpmodel::Outcome::kBad ? "bad" : "not a form";
}

struct Seen {
  std::size_t part, so_far;
  long long max_rest;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  omfuzz::SetUp();
  auto parts = omfuzz::Split(data, size, 5);
  parts.resize(5);
  std::string input = Expand(parts[4]);
  const auto method = Var(parts[0]);
  const auto type = Var(parts[1]);
  std::optional<std::string> length = Var(parts[2]);
  if (!length) length = std::to_string(input.size());
  if (*length == "-") length.reset();
  std::vector<unsigned> sizes;
  for (char c : parts[3]) sizes.push_back(static_cast<unsigned char>(c) + 1u);
  if (sizes.empty()) sizes.push_back(4096);

  Set("REQUEST_METHOD", method);
  Set("CONTENT_TYPE", type);
  Set("CONTENT_LENGTH", length);
  const mpmodel::Result model = mpmodel::Parse(method, type, length, input);

  FILE *in = input.empty() ? std::fopen("/dev/null", "r") : fmemopen(input.data(), input.size(), "r");
  if (in == nullptr) std::abort();
  FILE *saved = stdin;
  stdin = in;

  static OmMultipart m;
  std::memset(&m, 0, sizeof m);
  std::vector<mpmodel::Part> got_parts;
  std::vector<Seen> seen;
  std::vector<unsigned char> buf(4096);
  int r;
  std::size_t call = 0;
  unsigned got = 0;
  while ((r = OmReadMultipart(&m, buf.data(), sizes[call % sizes.size()], &got)) > 0) {
    const unsigned asked = sizes[call++ % sizes.size()];
    if (r == OM_MULTIPART_PART) {
      if (got != 0) omfuzz::Fail("a part start with data");
      mpmodel::Part p;
      p.name = m.name;
      p.filename = m.filename;
      p.type = m.type;
      p.has_filename = m.has_filename != 0;
      if (!p.has_filename && !p.filename.empty()) omfuzz::Fail("a file name without has_filename");
      got_parts.push_back(p);
    } else if (r == OM_MULTIPART_DATA) {
      if (got_parts.empty()) omfuzz::Fail("data before a part");
      if (got == 0 || got > asked) omfuzz::Fail("a count outside 1..size");
      got_parts.back().data.append(reinterpret_cast<const char *>(buf.data()), got);
    } else {
      omfuzz::Fail("an unknown result");
    }
    seen.push_back({got_parts.size() - 1, got_parts.back().data.size(), m.max_rest});
  }
  const long consumed = std::ftell(stdin);
  // A result once given stays.
  unsigned again_got = 1;
  if (OmReadMultipart(&m, buf.data(), 16, &again_got) != r || again_got != 0) omfuzz::Fail("a second call differs");
  stdin = saved;
  std::fclose(in);

  const mpmodel::Outcome outcome = r == OM_MULTIPART_END    ? mpmodel::Outcome::kEnd
                                   : r == OM_MULTIPART_BAD ? mpmodel::Outcome::kBad
                                   : r == OM_MULTIPART_NOT_FORM
                                       ? mpmodel::Outcome::kNotForm
                                       : (omfuzz::Fail("an unknown final result"), mpmodel::Outcome::kBad);
  if (outcome != model.outcome)
    omfuzz::Fail("outcome differs", std::string("library ") + Name(outcome) + ", model " + Name(model.outcome));
  if (got_parts.size() != model.parts.size())
    omfuzz::Fail("number of parts differs",
                 std::to_string(got_parts.size()) + " against " + std::to_string(model.parts.size()));
  for (std::size_t i = 0; i < got_parts.size(); ++i) {
    const auto &a = got_parts[i], &b = model.parts[i];
    if (a.name != b.name || a.filename != b.filename || a.type != b.type || a.has_filename != b.has_filename)
      omfuzz::Fail("part headers differ", a.name + "|" + a.filename + "|" + a.type);
    // Only a part that never ended may come out short, and only by what
    // could still be the start of a delimiter.
    if (b.complete ? a.data != b.data : b.data.compare(0, a.data.size(), a.data) != 0)
      omfuzz::Fail("part data differs", std::to_string(a.data.size()) + " against " + std::to_string(b.data.size()));
  }
  // The bound is a promise about well-formed bodies; a body that breaks
  // off, even just after a delimiter, is refused anyway.
  for (const auto &s : seen)
    if (model.outcome == mpmodel::Outcome::kEnd &&
        static_cast<long long>(got_parts[s.part].data.size() - s.so_far) > s.max_rest)
      omfuzz::Fail("max_rest below the data that followed");

  if (consumed < 0) omfuzz::Fail("stdin position unknown");
  const unsigned long long declared = length && !length->empty() && length->size() <= 18 &&
                                              length->find_first_not_of("0123456789") == std::string::npos
                                          ? std::stoull(*length)
                                          : 0;
  if (outcome == mpmodel::Outcome::kNotForm && consumed != 0) omfuzz::Fail("read a request that is not a form");
  if (static_cast<unsigned long long>(consumed) > declared) omfuzz::Fail("read past the declared length");
  if (outcome == mpmodel::Outcome::kEnd && static_cast<unsigned long long>(consumed) != declared)
    omfuzz::Fail("ended without reading the whole body");
  return 0;
}
