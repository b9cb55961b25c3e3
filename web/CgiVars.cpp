// The form fields of a CGI request, decoded, for the page programs.
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <utility>

#include "OmCgi.h"
#include "web/EscapeDigit.h"
#include "platform/Platform.h"

namespace {

// The request cannot be served: a plain-text page for the browser, then the
// normal exit so that stdout is flushed.
[[noreturn]] void Refuse(const char *message) {
  std::fputs("Content-Type: text/plain\n\n", stdout);
  std::fputs(message, stdout);
  std::fputc('\n', stdout);
  om::platform::Exit(1);
}

constexpr bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// CONTENT_LENGTH as atoi() would read it, but a negative length or one too
// large for the allocator comes back as 0, so it is refused like a missing one.
std::size_t ContentLength(const char *text) {
  if (text == nullptr) return 0;
  while (IsSpace(*text)) ++text;
  bool negative = false;
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  constexpr std::size_t kMax = PTRDIFF_MAX - 1;
  std::size_t n = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    const unsigned digit = static_cast<unsigned>(*text - '0');
    if (n > (kMax - digit) / 10) return 0;
    n = n * 10 + digit;
  }
  return negative ? 0 : n;
}

// Zero bytes behind the input's terminator, so that the decoder may load a
// whole block at any byte up to the terminator.
constexpr std::size_t kPad = 16;
// No allocator hands out a block larger than this; asking for one is
// refused here as its failure would be.
constexpr std::size_t kMaxBlock = PTRDIFF_MAX;

bool IsFormType(const char *type) {
  return type != nullptr && (strcasecmp(type, "application/x-www-form-urlencoded") == 0 ||
                             strcasecmp(type, "application/x-www-form-urlencoded; charset=utf-8") == 0);
}

char *ReadPostBody() {
  if (!IsFormType(om::platform::GetEnv("CONTENT_TYPE"))) Refuse("getcgivars(): Unsupported Content-Type.");
  const std::size_t length = ContentLength(om::platform::GetEnv("CONTENT_LENGTH"));
  if (length == 0) Refuse("getcgivars(): No Content-Length was sent with thePOST request.");
  if (length > kMaxBlock - 1 - kPad) Refuse("getcgivars(): Couldn't malloc for cgiinput.");
  char *body = static_cast<char *>(om::platform::Malloc(length + 1 + kPad));
  if (body == nullptr) Refuse("getcgivars(): Couldn't malloc for cgiinput.");
  std::size_t got = 0;
  while (got < length) {
    const std::size_t n = om::platform::ReadInput(body + got, length - got);
    if (n == 0) {
      // Nothing is held past the refusal, should the exit come back.
      std::free(body);
      Refuse("getcgivars(): Couldn't read CGI input from STDIN.");
    }
    got += n;
  }
  std::memset(body + length, 0, 1 + kPad);
  return body;
}

char *CopyInput(const char *text) {
  const std::size_t n = std::strlen(text);
  if (n > kMaxBlock - 1 - kPad) Refuse("getcgivars(): Couldn't malloc for cgiinput.");
  char *copy = static_cast<char *>(om::platform::Malloc(n + 1 + kPad));
  if (copy == nullptr) Refuse("getcgivars(): Couldn't malloc for cgiinput.");
  std::memcpy(copy, text, n);
  std::memset(copy + n, 0, 1 + kPad);
  return copy;
}

// Byte classes of a form text, so that one table look-up per byte finds
// where a name or value ends and whether it needs decoding. A name ends at
// its first "="; inside a value a "=" is text like any other.
enum : unsigned char { kPlain = 0, kStop = 1, kDecode = 2 };

constexpr std::array<unsigned char, 256> Classes(bool name) {
  std::array<unsigned char, 256> t{};
  t['&'] = t[';'] = t[0] = kStop;
  if (name) t['='] = kStop;
  t['+'] = t['%'] = kDecode;
  return t;
}
constexpr auto kNameClass = Classes(true);
constexpr auto kValueClass = Classes(false);

#if (defined(__SSE2__) || defined(__ARM_NEON)) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
// 16 bytes at a time where the machine has vector registers for it.
typedef signed char Block __attribute__((vector_size(16)));

Block LoadBlock(const unsigned char *p) {
  Block b;
  std::memcpy(&b, p, sizeof b);
  return b;
}

// Moves the run of bytes from `r` that need no work but "+" (a blank)
// to `w`, a block at a time, up to the first "&", ";", "%", zero byte and,
// in a name, "=". A block is stored whole when all of it is in the run or
// the text has not moved (w == r); else the store would overwrite input
// not yet read. A stored block turns "+" into blanks beyond the run too,
// which is what decoding does to them later anyway.
template <bool kName>
void PlainRun(unsigned char *&r, unsigned char *&w) {
  for (;;) {
    const Block b = LoadBlock(r);
    Block stop = (b == 0) | (b == '&') | (b == ';') | (b == '%');
    if (kName) stop |= b == '=';
    std::uint64_t lo, hi;
    std::memcpy(&lo, &stop, 8);
    std::memcpy(&hi, reinterpret_cast<const char *>(&stop) + 8, 8);
    const unsigned run = lo != 0   ? static_cast<unsigned>(__builtin_ctzll(lo)) / 8
                         : hi != 0 ? 8 + static_cast<unsigned>(__builtin_ctzll(hi)) / 8
                                   : 16;
    if (w == r || run == 16) {
      const Block blanks = b ^ ((b == '+') & static_cast<signed char>('+' ^ ' '));
      std::memcpy(w, &blanks, sizeof blanks);
      r += run;
      w += run;
    } else {
      for (const unsigned char *end = r + run; r < end; ++r) *w++ = *r == '+' ? ' ' : *r;
    }
    if (run < 16) return;
  }
}
#define OMCGI_FORM_BLOCKS 1
#endif

// Decodes one name or value in place, from `r` up to the first byte of
// class kStop: "+" is a blank and an escape needs two characters behind
// its "%" within the same text (as unescape_url would find them in a copy
// cut there). The decoded bytes go to `w`, which never passes `r`.
// Returns the end of what was read. The input has kPad zero bytes behind
// its terminator.
template <bool kName>
unsigned char *DecodeInPlace(unsigned char *r, unsigned char *&w) {
  constexpr const std::array<unsigned char, 256> &cls = kName ? kNameClass : kValueClass;
  for (;;) {
    const unsigned c = cls[*r];
    if (c == kPlain) {
#ifdef OMCGI_FORM_BLOCKS
      // Between escapes that follow each other closely a block is not
      // worth loading.
      if (cls[r[1]] == kPlain) {
        PlainRun<kName>(r, w);
        continue;
      }
#endif
      *w++ = *r++;
    } else if (c == kStop) {
      return r;
    } else if (*r == '+') {
      *w++ = ' ';
      ++r;
    } else if (cls[r[1]] != kStop && cls[r[2]] != kStop) {
      // A "%" with its two characters. The "+" rule comes first, so it
      // applies to the digits as well.
      *w++ = om::web::EscapeByte(r[1] == '+' ? ' ' : r[1], r[2] == '+' ? ' ' : r[2]);
      r += 3;
    } else {
      // A "%" without its two characters stays as it is.
      *w++ = *r++;
    }
  }
}

char *CopyField(const unsigned char *s, std::size_t n) {
  char *copy = static_cast<char *>(om::platform::Malloc(n + 1));
  if (copy == nullptr) Refuse("getcgivars(): Couldn't malloc for cgivars.");
  if (n != 0) std::memcpy(copy, s, n);
  copy[n] = '\0';
  return copy;
}

// The result array, grown as fields are found: one pass over the input.
class VarArray {
 public:
  ~VarArray() { std::free(vars_); }
  void Push(char *name, char *value) {
    // Room for this pair and the terminator.
    if (count_ + 3 > capacity_) Grow();
    vars_[count_++] = name;
    vars_[count_++] = value;
  }
  char **Finish() {
    if (vars_ == nullptr) Grow();
    vars_[count_] = nullptr;
    return std::exchange(vars_, nullptr);
  }

 private:
  void Grow() {
    const std::size_t capacity = capacity_ == 0 ? 33 : capacity_ * 2;
    if (capacity > SIZE_MAX / sizeof(char *)) Refuse("getcgivars(): Couldn't malloc for cgivars.");
    auto **grown = static_cast<char **>(om::platform::Realloc(vars_, capacity * sizeof(char *)));
    if (grown == nullptr) Refuse("getcgivars(): Couldn't malloc for cgivars.");
    vars_ = grown;
    capacity_ = capacity;
  }

  char **vars_ = nullptr;
  std::size_t count_ = 0;
  std::size_t capacity_ = 0;
};

// Cuts the input at "&" and ";" (empty pieces skipped), each piece at its
// first "=", and decodes names and values after cutting, so an escaped "=",
// "&" or ";" stays inside its name or value. One pass: each text is decoded
// in place in the input, then copied into a block of its own.
char **ParseFields(char *input) {
  VarArray vars;
  auto *r = reinterpret_cast<unsigned char *>(input);
  for (;;) {
    while (*r == '&' || *r == ';') ++r;
    if (*r == 0) break;
    unsigned char *w = r;
    const unsigned char *name = w;
    r = DecodeInPlace<true>(r, w);
    char *name_copy = CopyField(name, static_cast<std::size_t>(w - name));
    w = r;
    const unsigned char *value = w;
    if (*r == '=') {
      value = w = ++r;
      r = DecodeInPlace<false>(r, w);
    }
    vars.Push(name_copy, CopyField(value, static_cast<std::size_t>(w - value)));
  }
  return vars.Finish();
}

}  // namespace

extern "C" {

OMCGI_API char **getcgivars(void) {
  const char *method = om::platform::GetEnv("REQUEST_METHOD");
  if (method != nullptr && (std::strcmp(method, "GET") == 0 || std::strcmp(method, "HEAD") == 0)) {
    // Decoding works in place, so on a copy of the query string.
    const char *query = om::platform::GetEnv("QUERY_STRING");
    char *input = CopyInput(query != nullptr ? query : "");
    char **vars = ParseFields(input);
    std::free(input);
    return vars;
  }
  if (method == nullptr || std::strcmp(method, "POST") != 0) Refuse("getcgivars(): Unsupported REQUEST_METHOD.");
  // The body is a text: a zero byte in it ends it.
  char *body = ReadPostBody();
  char **vars = ParseFields(body);
  std::free(body);
  return vars;
}

}  // extern "C"
