#include "bench/floor/FormFloor.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace floor_impl {
namespace {

constexpr std::size_t kPad = 16;  // behind the input, so 16-byte loads never leave it

unsigned Digit(unsigned char c) { return c > 64 ? (c & ~0x20u) - 55 : c - 48u; }

char *ReadInput(std::size_t &size) {
  const char *method = std::getenv("REQUEST_METHOD");
  if (method == nullptr) return nullptr;
  if (std::strcmp(method, "POST") != 0) {
    const char *q = std::getenv("QUERY_STRING");
    if (q == nullptr) q = "";
    size = std::strlen(q);
    char *copy = static_cast<char *>(std::malloc(size + kPad));
    if (copy == nullptr) return nullptr;
    std::memcpy(copy, q, size);
    std::memset(copy + size, 0, kPad);
    return copy;
  }
  const char *len = std::getenv("CONTENT_LENGTH");
  const long n = len != nullptr ? std::atol(len) : 0;
  if (n <= 0) return nullptr;
  size = static_cast<std::size_t>(n);
  char *body = static_cast<char *>(std::malloc(size + kPad));
  if (body == nullptr) return nullptr;
  if (std::fread(body, 1, size, stdin) != size) {
    std::free(body);
    return nullptr;
  }
  std::memset(body + size, 0, kPad);
  return body;
}

// Special bytes: where a text may end, or needs work.
inline bool Special(unsigned char c) { return c == '&' || c == ';' || c == '=' || c == '%' || c == '+' || c == 0; }

// One pass over input[0..size) (kPad zero bytes behind it), decoding in
// place; calls on_field(name, value) for each field, both terminated.
template <typename OnField>
void Parse(char *input, OnField &&on_field) {
  char *r = input, *w = input;
  char *name = w, *value = nullptr;  // value: after the field's first "="
  bool any = false;                  // the piece holds a byte
  for (;;) {
#if defined(__SSE2__)
    // 16 bytes at a time while none needs work; "+" becomes a blank here.
    for (;;) {
      const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i *>(r));
      const __m128i plus = _mm_cmpeq_epi8(c, _mm_set1_epi8('+'));
      const __m128i stop = _mm_or_si128(
          _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(c, _mm_set1_epi8('&')), _mm_cmpeq_epi8(c, _mm_set1_epi8(';'))),
                       _mm_or_si128(_mm_cmpeq_epi8(c, _mm_set1_epi8('=')), _mm_cmpeq_epi8(c, _mm_set1_epi8('%')))),
          _mm_cmpeq_epi8(c, _mm_setzero_si128()));
      const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(stop));
      const __m128i fixed = _mm_xor_si128(c, _mm_and_si128(plus, _mm_set1_epi8('+' ^ ' ')));
      if (mask == 0) {
        _mm_storeu_si128(reinterpret_cast<__m128i *>(w), fixed);
        r += 16;
        w += 16;
        any = true;
        continue;
      }
      const unsigned k = static_cast<unsigned>(__builtin_ctz(mask));
      if (k != 0) {
        if (w == r) {
          _mm_storeu_si128(reinterpret_cast<__m128i *>(w), fixed);  // the same bytes behind k
        } else {
          alignas(16) char tmp[16];
          _mm_store_si128(reinterpret_cast<__m128i *>(tmp), fixed);
          std::memcpy(w, tmp, k);
        }
        r += k;
        w += k;
        any = true;
      }
      break;
    }
#else
    while (!Special(static_cast<unsigned char>(*r))) {
      *w++ = *r++;
      any = true;
    }
    if (*r == '+') {
      *w++ = ' ';
      ++r;
      any = true;
      continue;
    }
#endif
    const char c = *r;
    if (c == '&' || c == ';' || c == '\0') {
      if (any) {
        *w = '\0';
        on_field(name, value != nullptr ? value : w);
        ++w;
      }
      if (c == '\0') return;
      ++r;
      name = w;
      value = nullptr;
      any = false;
      continue;
    }
    any = true;
    if (c == '=' && value == nullptr) {
      *w++ = '\0';
      value = w;
      ++r;
      continue;
    }
    if (c == '%') {
      // Two characters behind it inside the same text ("+" counts as the
      // blank it stands for).
      const auto inside = [&](unsigned char d) {
        return d != 0 && d != '&' && d != ';' && (value != nullptr || d != '=');
      };
      const unsigned char h = static_cast<unsigned char>(r[1]), l = h != 0 ? static_cast<unsigned char>(r[2]) : 0;
      if (inside(h) && inside(l)) {
        *w++ = static_cast<char>((Digit(h == '+' ? ' ' : h) * 16 + Digit(l == '+' ? ' ' : l)) & 0xFF);
        r += 3;
        continue;
      }
    }
    // "=" inside a value, a "%" without its digits, a "+" (scalar path).
    *w++ = c == '+' ? ' ' : c;
    ++r;
  }
}

}  // namespace

Form ParseText(const char *text, std::size_t size) {
  Form form;
  form.input = static_cast<char *>(std::malloc(size + kPad));
  if (form.input == nullptr) return form;
  std::memcpy(form.input, text, size);
  std::memset(form.input + size, 0, kPad);
  std::size_t capacity = 64;
  form.fields = static_cast<Field *>(std::malloc(capacity * sizeof(Field)));
  Parse(form.input, [&](const char *name, const char *value) {
    if (form.count == capacity) {
      capacity *= 2;
      form.fields = static_cast<Field *>(std::realloc(form.fields, capacity * sizeof(Field)));
      if (form.fields == nullptr) std::abort();
    }
    form.fields[form.count++] = {name, value};
  });
  return form;
}

Form ParseForm() {
  std::size_t size = 0;
  Form form;
  char *input = ReadInput(size);
  if (input == nullptr) return form;
  form.input = input;
  std::size_t capacity = 64;
  form.fields = static_cast<Field *>(std::malloc(capacity * sizeof(Field)));
  Parse(form.input, [&](const char *name, const char *value) {
    if (form.count == capacity) {
      capacity *= 2;
      form.fields = static_cast<Field *>(std::realloc(form.fields, capacity * sizeof(Field)));
      if (form.fields == nullptr) std::abort();
    }
    form.fields[form.count++] = {name, value};
  });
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

char **ParseContract() {
  std::size_t size = 0;
  char *input = ReadInput(size);
  if (input == nullptr) return nullptr;
  std::size_t capacity = 64, count = 0;
  char **vars = static_cast<char **>(std::malloc((capacity + 1) * sizeof(char *)));
  const auto copy = [](const char *s, std::size_t n) {
    char *c = static_cast<char *>(std::malloc(n + 1));
    if (c == nullptr) std::abort();
    std::memcpy(c, s, n + 1);
    return c;
  };
  Parse(input, [&](const char *name, const char *value) {
    if (count + 2 > capacity) {
      capacity *= 2;
      vars = static_cast<char **>(std::realloc(vars, (capacity + 1) * sizeof(char *)));
      if (vars == nullptr) std::abort();
    }
    vars[count++] = copy(name, std::strlen(name));
    vars[count++] = copy(value, std::strlen(value));
  });
  vars[count] = nullptr;
  std::free(input);
  return vars;
}

}  // namespace floor_impl
