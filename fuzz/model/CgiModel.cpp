// The CGI request variables by the rules of the format, step by step.
#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdint>

#include "model/Models.h"

namespace ommodel {

std::string CText(std::string_view s) { return std::string(s.substr(0, s.find('\0'))); }

namespace {

unsigned Digit(unsigned char c) {
  // A character above 64 gives its code with bit 5 cleared, minus 55; any
  // other its code minus 48. Taken modulo 256 at the end.
  if (c > 64) return static_cast<unsigned>(c & ~0x20) - 55u;
  return static_cast<unsigned>(c) - 48u;
}

std::string Lower(std::string s) {
  for (char &c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool IsCSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

CgiOutcome Refused(const std::string &message) {
  CgiOutcome o;
  o.refused = true;
  o.status = 1;
  o.out = "Content-Type: text/plain\n\n" + message + "\n";
  return o;
}

}  // namespace

unsigned char X2c(unsigned char hi, unsigned char lo) {
  return static_cast<unsigned char>((16 * Digit(hi) + Digit(lo)) % 256);
}

std::string Unescape(std::string_view text) {
  text = text.substr(0, text.find('\0'));
  std::string out;
  std::size_t read = 0;
  while (read < text.size()) {
    // A "%" needs two characters after it; one cut short is kept as it is.
    if (text[read] == '%' && read + 2 < text.size()) {
      out += static_cast<char>(X2c(static_cast<unsigned char>(text[read + 1]),
                                   static_cast<unsigned char>(text[read + 2])));
      read += 3;
    } else {
      out += text[read];
      read += 1;
    }
  }
  return CText(out);
}

std::optional<long long> ContentLength(const std::string &text) {
  std::size_t i = 0;
  while (i < text.size() && IsCSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // A length no buffer can have, or a negative one, never reaches the
  // allocation: it is refused like a missing length. A buffer of length + 1
  // bytes is an object, and no object is larger than PTRDIFF_MAX bytes.
  long long n = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    const int digit = text[i] - '0';
    if (n > (LLONG_MAX - digit) / 10) return std::nullopt;
    n = n * 10 + digit;
  }
  if (negative && n != 0) return std::nullopt;
  if (static_cast<unsigned long long>(n) >= static_cast<unsigned long long>(PTRDIFF_MAX)) return std::nullopt;
  return n;
}

CgiOutcome GetCgiVars(const CgiRequest &r) {
  std::string input;
  const std::string method = r.method ? CText(*r.method) : "";
  if (r.method && (method == "GET" || method == "HEAD")) {
    input = r.query ? CText(*r.query) : "";
  } else if (r.method && method == "POST") {
    const std::string type = r.content_type ? Lower(CText(*r.content_type)) : "";
    if (!r.content_type || (type != "application/x-www-form-urlencoded" &&
                            type != "application/x-www-form-urlencoded; charset=utf-8"))
      return Refused("getcgivars(): Unsupported Content-Type.");
    const auto length = r.content_length ? ContentLength(CText(*r.content_length)) : 0LL;
    if (!length || *length == 0)
      return Refused("getcgivars(): No Content-Length was sent with thePOST request.");
    // No machine of this kind has 2^48 bytes to give.
    if (*length >= (1LL << 48)) return Refused("getcgivars(): Couldn't malloc for cgiinput.");
    if (static_cast<unsigned long long>(*length) > r.body.size())
      return Refused("getcgivars(): Couldn't read CGI input from STDIN.");
    // A zero byte goes after the body, which is a text from then on.
    input = CText(r.body.substr(0, static_cast<std::size_t>(*length)));
  } else {
    return Refused("getcgivars(): Unsupported REQUEST_METHOD.");
  }

  for (char &c : input)
    if (c == '+') c = ' ';

  std::vector<std::string> pieces;
  std::string piece;
  for (char c : input) {
    if (c == '&' || c == ';') {
      if (!piece.empty()) pieces.push_back(piece);
      piece.clear();
    } else {
      piece += c;
    }
  }
  if (!piece.empty()) pieces.push_back(piece);

  CgiOutcome o;
  for (const std::string &p : pieces) {
    const std::size_t eq = p.find('=');
    const std::string name = eq == std::string::npos ? p : p.substr(0, eq);
    const std::string value = eq == std::string::npos ? "" : p.substr(eq + 1);
    o.texts.push_back(Unescape(name));
    o.texts.push_back(Unescape(value));
  }
  return o;
}

namespace {

std::vector<std::string> NonEmptyPieces(const std::string &text, std::string_view seps) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : text) {
    if (seps.find(c) != std::string_view::npos) {
      if (!cur.empty()) out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

// As much of `text` as fits in `size` bytes with its terminator.
void PutCut(std::string &buffer, const std::string &text) {
  if (buffer.empty()) return;
  const std::size_t n = std::min(text.size(), buffer.size() - 1);
  for (std::size_t i = 0; i < n; ++i) buffer[i] = text[i];
  buffer[n] = '\0';
}

}  // namespace

std::string UrlValue(const Text &query, const std::string &name, unsigned size) {
  std::string buffer(size, '\0');
  if (query) {
    const auto p = NonEmptyPieces(CText(*query), "=&");
    for (std::size_t i = 0; i < p.size(); i += 2) {
      if (p[i] != name) continue;
      if (i + 1 < p.size()) PutCut(buffer, p[i + 1]);
      break;
    }
  }
  if (buffer.empty() || buffer[0] == '\0') PutCut(buffer, "web");
  return buffer;
}

std::string SessionId(const Text &query, const std::string &before) {
  std::string out = before;
  out.resize(17, '\0');
  if (!query) return out;
  const std::string q = CText(*query);
  const std::size_t amp = q.rfind('&');
  if (amp == std::string::npos) return out;
  out.assign(17, '\0');
  const std::string id = q.substr(amp + 1, 16);
  for (std::size_t i = 0; i < id.size(); ++i) out[i] = id[i];
  return out;
}

}  // namespace ommodel
