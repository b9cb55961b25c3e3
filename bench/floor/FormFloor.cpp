#include "bench/floor/FormFloor.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace floor_impl {
namespace {

unsigned Digit(char c) {
  const unsigned u = static_cast<unsigned char>(c);
  return u > 64 ? (u & ~0x20u) - 55 : u - 48;
}

char *ReadInput() {
  const char *method = std::getenv("REQUEST_METHOD");
  if (method == nullptr) return nullptr;
  if (std::strcmp(method, "POST") != 0) {
    const char *q = std::getenv("QUERY_STRING");
    return strdup(q != nullptr ? q : "");
  }
  const char *len = std::getenv("CONTENT_LENGTH");
  const long n = len != nullptr ? std::atol(len) : 0;
  if (n <= 0) return nullptr;
  char *body = static_cast<char *>(std::malloc(static_cast<std::size_t>(n) + 1));
  if (body == nullptr) return nullptr;
  if (std::fread(body, 1, static_cast<std::size_t>(n), stdin) != static_cast<std::size_t>(n)) {
    std::free(body);
    return nullptr;
  }
  body[n] = '\0';
  return body;
}

}  // namespace

Form ParseForm() {
  Form form;
  form.input = ReadInput();
  if (form.input == nullptr) return form;
  std::size_t capacity = 64;
  form.fields = static_cast<Field *>(std::malloc(capacity * sizeof(Field)));
  if (form.fields == nullptr) return form;

  const char *r = form.input;
  char *w = form.input;
  const char *piece = r;
  char *name = w;
  char *value = nullptr;
  for (;;) {
    char c = *r;
    if (c == '&' || c == ';' || c == '\0') {
      if (r != piece) {
        *w = '\0';
        if (form.count == capacity) {
          capacity *= 2;
          auto *grown = static_cast<Field *>(std::realloc(form.fields, capacity * sizeof(Field)));
          if (grown == nullptr) break;
          form.fields = grown;
        }
        form.fields[form.count++] = {name, value != nullptr ? value : w};
        ++w;
      }
      if (c == '\0') break;
      piece = ++r;
      name = w;
      value = nullptr;
      continue;
    }
    if (c == '=' && value == nullptr) {
      *w++ = '\0';
      value = w;
      ++r;
      continue;
    }
    if (c == '+') {
      c = ' ';
    } else if (c == '%' && r[1] != '\0' && r[2] != '\0') {
      c = static_cast<char>(Digit(r[1]) * 16 + Digit(r[2]));
      r += 2;
    }
    *w++ = c;
    ++r;
  }
  return form;
}

void FreeForm(Form &form) {
  std::free(form.fields);
  std::free(form.input);
  form = Form{};
}

const char *Lookup(const Form &form, const char *name) {
  for (std::size_t i = 0; i < form.count; ++i) {
    if (std::strcmp(form.fields[i].name, name) == 0) return form.fields[i].value;
  }
  return nullptr;
}

}  // namespace floor_impl
