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

constexpr unsigned Digit(unsigned char c) { return c > 64 ? (c & ~0x20u) - 55 : c - 48u; }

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

// Byte classes: 0 is a byte copied as it is.
enum : unsigned char { kCopy = 0, kPlus, kCut, kEquals, kPercent, kEnd };

struct Classes {
  unsigned char c[256] = {};
  constexpr Classes() {
    c[static_cast<unsigned char>('+')] = kPlus;
    c[static_cast<unsigned char>('&')] = c[static_cast<unsigned char>(';')] = kCut;
    c[static_cast<unsigned char>('=')] = kEquals;
    c[static_cast<unsigned char>('%')] = kPercent;
    c[0] = kEnd;
  }
};
constexpr Classes kClass;

// The escape digits by table: the high and low part of the byte ("+" is
// the blank it stands for), and whether a character may follow a "%" in a
// name (0) or a value (1).
struct Escapes {
  unsigned char hi[256] = {}, lo[256] = {}, inside[2][256] = {};
  constexpr Escapes() {
    for (unsigned d = 0; d < 256; ++d) {
      const unsigned v = Digit(static_cast<unsigned char>(d == '+' ? ' ' : d));
      hi[d] = static_cast<unsigned char>((v * 16) & 0xFF);
      lo[d] = static_cast<unsigned char>(v & 0xFF);
      const bool cut = d == 0 || d == '&' || d == ';';
      inside[1][d] = !cut;
      inside[0][d] = !cut && d != '=';
    }
  }
};
constexpr Escapes kEscape;

// One pass over the input (kPad zero bytes behind it), decoding in place;
// calls on_field(name, value) for each field, both terminated. Runs of 16
// bytes that need no work are moved with SSE2; the bytes of a run that
// does are taken one at a time through the class table.
template <typename OnField>
void Parse(char *input, OnField &&on_field) {
  char *r = input, *w = input;
  char *name = w, *value = nullptr;  // value: after the field's first "="
  const char *piece = r;             // where the current piece began
  for (;;) {
#if defined(__SSE2__)
    // 16 bytes at a time up to the next byte that needs work; "+" becomes
    // a blank on the way.
    for (;;) {
      const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i *>(r));
      const __m128i stop = _mm_or_si128(
          _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(c, _mm_set1_epi8('&')), _mm_cmpeq_epi8(c, _mm_set1_epi8(';'))),
                       _mm_or_si128(_mm_cmpeq_epi8(c, _mm_set1_epi8('=')), _mm_cmpeq_epi8(c, _mm_set1_epi8('%')))),
          _mm_cmpeq_epi8(c, _mm_setzero_si128()));
      const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(stop));
      if (mask != 0 && w != r) {
        // Behind an escape the text has moved: the bytes before the stop
        // one at a time (a whole store would overwrite unread input).
        for (const char *end = r + __builtin_ctz(mask); r < end; ++r) *w++ = *r == '+' ? ' ' : *r;
        break;
      }
      const __m128i plus = _mm_cmpeq_epi8(c, _mm_set1_epi8('+'));
      _mm_storeu_si128(reinterpret_cast<__m128i *>(w), _mm_xor_si128(c, _mm_and_si128(plus, _mm_set1_epi8('+' ^ ' '))));
      if (mask != 0) {
        const unsigned k = static_cast<unsigned>(__builtin_ctz(mask));
        r += k;
        w += k;
        break;
      }
      r += 16;
      w += 16;
    }
#else
    while (kClass.c[static_cast<unsigned char>(*r)] <= kPlus) {
      *w++ = *r == '+' ? ' ' : *r;
      ++r;
    }
#endif
    // The bytes that need work, as long as they follow each other.
    for (;;) {
      const unsigned char c = static_cast<unsigned char>(*r);
      const unsigned k = kClass.c[c];
      if (k == kPercent) {
        // Two characters behind it inside the same text.
        const unsigned char *in = kEscape.inside[value != nullptr];
        const unsigned char h = static_cast<unsigned char>(r[1]), l = h != 0 ? static_cast<unsigned char>(r[2]) : 0;
        if (in[h] & in[l]) {
          *w++ = static_cast<char>((kEscape.hi[h] + kEscape.lo[l]) & 0xFF);
          r += 3;
        } else {
          *w++ = '%';
          ++r;
        }
      } else if (k == kEquals) {
        if (value == nullptr) {
          *w++ = '\0';
          value = w;
        } else {
          *w++ = '=';
        }
        ++r;
      } else if (k == kPlus) {
        *w++ = ' ';
        ++r;
      } else if (k != kCopy) {  // kCut, kEnd
        if (r != piece) {
          *w = '\0';
          on_field(name, value != nullptr ? value : w);
          ++w;
        }
        if (c == 0) return;
        piece = ++r;
        name = w;
        value = nullptr;
      } else {
        break;
      }
    }
  }
}

// Splits the form's input into the fields, as views into it.
void CollectFields(Form &form) {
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
}

}  // namespace

Form ParseText(const char *text, std::size_t size) {
  Form form;
  form.input = static_cast<char *>(std::malloc(size + kPad));
  if (form.input == nullptr) return form;
  std::memcpy(form.input, text, size);
  std::memset(form.input + size, 0, kPad);
  CollectFields(form);
  return form;
}

Form ParseForm() {
  std::size_t size = 0;
  Form form;
  char *input = ReadInput(size);
  if (input == nullptr) return form;
  form.input = input;
  CollectFields(form);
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
