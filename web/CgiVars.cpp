// The form fields of a CGI request, decoded, for the page programs.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <strings.h>

#include "OmCgi.h"
#include "web/QueryPieces.h"
#include "web/TextView.h"

namespace {

constexpr std::string_view kFieldSeparators = "&;";

// The request cannot be served: a plain-text page for the browser, then the
// normal exit so that stdout is flushed.
[[noreturn]] void Refuse(const char *message) {
  std::fputs("Content-Type: text/plain\n\n", stdout);
  std::fputs(message, stdout);
  std::fputc('\n', stdout);
  std::exit(1);
}

char *CopyText(std::string_view text) {
  char *copy = static_cast<char *>(std::malloc(text.size() + 1));
  if (copy == nullptr) Refuse("getcgivars(): Couldn't malloc for cgiinput.");
  if (!text.empty()) std::memcpy(copy, text.data(), text.size());
  copy[text.size()] = '\0';
  return copy;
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

bool IsFormType(const char *type) {
  return type != nullptr && (strcasecmp(type, "application/x-www-form-urlencoded") == 0 ||
                             strcasecmp(type, "application/x-www-form-urlencoded; charset=utf-8") == 0);
}

char *ReadPostBody() {
  if (!IsFormType(std::getenv("CONTENT_TYPE"))) Refuse("getcgivars(): Unsupported Content-Type.");
  const std::size_t length = ContentLength(std::getenv("CONTENT_LENGTH"));
  if (length == 0) Refuse("getcgivars(): No Content-Length was sent with thePOST request.");
  char *body = static_cast<char *>(std::malloc(length + 1));
  if (body == nullptr) Refuse("getcgivars(): Couldn't malloc for cgiinput.");
  std::size_t got = 0;
  while (got < length) {
    const std::size_t n = std::fread(body + got, 1, length - got, stdin);
    if (n == 0) Refuse("getcgivars(): Couldn't read CGI input from STDIN.");
    got += n;
  }
  body[length] = '\0';
  return body;
}

// The undecoded input text of the request, malloc()ed.
char *ReadInput() {
  const char *method = std::getenv("REQUEST_METHOD");
  if (method != nullptr && (std::strcmp(method, "GET") == 0 || std::strcmp(method, "HEAD") == 0)) {
    const char *query = std::getenv("QUERY_STRING");
    return CopyText(query != nullptr ? query : "");
  }
  if (method != nullptr && std::strcmp(method, "POST") == 0) return ReadPostBody();
  Refuse("getcgivars(): Unsupported REQUEST_METHOD.");
}

char *CopyField(std::string_view text) {
  char *copy = static_cast<char *>(std::malloc(text.size() + 1));
  if (copy == nullptr) Refuse("getcgivars(): Couldn't malloc for cgivars.");
  if (!text.empty()) std::memcpy(copy, text.data(), text.size());
  copy[text.size()] = '\0';
  unescape_url(copy);
  return copy;
}

}  // namespace

extern "C" {

OMCGI_API char **getcgivars(void) {
  char *input = ReadInput();
  // The input is a text: a zero byte in a body ends it.
  const std::string_view text(input);
  for (char *p = input; *p != '\0'; ++p) {
    if (*p == '+') *p = ' ';
  }

  // Two passes over the pieces (count, then copy) keep the work linear in
  // the input, however many fields it has.
  std::size_t count = 0;
  std::string_view piece;
  for (om::web::PieceCutter cutter(text, kFieldSeparators); cutter.Next(piece);) ++count;
  if (count > (SIZE_MAX / sizeof(char *) - 1) / 2) Refuse("getcgivars(): Couldn't malloc for cgivars.");
  auto **vars = static_cast<char **>(std::malloc((2 * count + 1) * sizeof(char *)));
  if (vars == nullptr) Refuse("getcgivars(): Couldn't malloc for cgivars.");

  std::size_t i = 0;
  for (om::web::PieceCutter cutter(text, kFieldSeparators); cutter.Next(piece);) {
    // Cut before decoding, so an escaped "=" stays in its name or value.
    const std::size_t eq = piece.find('=');
    vars[i++] = CopyField(om::web::Head(piece, eq));
    vars[i++] = CopyField(eq == std::string_view::npos ? std::string_view{} : om::web::After(piece, eq + 1));
  }
  vars[i] = nullptr;
  std::free(input);
  return vars;
}

}  // extern "C"
