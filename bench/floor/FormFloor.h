// The floors of form parsing: the same cutting and decoding rules as
// getcgivars (cut at "&" and ";" before decoding, empty pieces skipped,
// "+" is a blank, %XX with its two characters inside the same name or
// value, a zero byte ends the input), with one pass over the input that
// scans 16 bytes at a time (SSE2) for the few bytes that need work.
//   ParseForm:    the fields as pointers into the input, decoded in place
//   ParseContract: the same, then what getcgivars hands its caller: one heap
//                 block per name and per value and the array of them
// Neither writes error pages: the benchmark feeds them valid requests.
#pragma once

#include <cstddef>

namespace floor_impl {

struct Field {
  const char *name;
  const char *value;
};

struct Form {
  char *input = nullptr;
  Field *fields = nullptr;
  std::size_t count = 0;
};

// Reads the request (GET/HEAD query string or POST body on stdin).
Form ParseForm();
void FreeForm(Form &form);
const char *Lookup(const Form &form, const char *name);

// getcgivars' contract: name, value, ..., nullptr; each text and the array
// are malloc() blocks, freed by the caller.
char **ParseContract();

// Parses `text` (a copy is made) as ParseForm does.
Form ParseText(const char *text, std::size_t size);

}  // namespace floor_impl
