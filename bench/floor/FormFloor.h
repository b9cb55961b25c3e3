// The floor of form parsing: one pass over the input, decoded in place,
// the fields recorded as pointers into it. Same cutting and decoding rules
// as getcgivars (cut at "&" and ";" before decoding, "+" is a blank, %XX),
// but no copies and no error pages.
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

}  // namespace floor_impl
