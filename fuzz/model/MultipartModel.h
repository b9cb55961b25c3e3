// An independent model of multipart/form-data framing (RFC 7578 over the
// multipart syntax of RFC 2046), written from the RFCs' rules: the whole
// body at once, with std::string searches and regular expressions, in the
// order the grammar reads
//
//   multipart-body := [preamble CRLF] dash-boundary transport-padding CRLF
//                     body-part *( delimiter transport-padding CRLF body-part )
//                     close-delimiter [epilogue]
//   delimiter := CRLF "--" boundary        close-delimiter := delimiter "--"
//
// with the limits the reader documents: header lines of at most 1024 bytes,
// no folded header lines, a field name under 64 bytes, a file name under
// 256, a Content-Type under 128; quoted strings without backslash escapes
// (HTML forms send a quote as %22).
#pragma once

#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace mpmodel {

enum class Outcome { kEnd, kBad, kNotForm };

struct Part {
  std::string name, filename, type;
  bool has_filename = false;
  std::string data;       // all of it, or what the body holds when the part never ends
  bool complete = false;  // a delimiter ended the data
};

struct Result {
  Outcome outcome = Outcome::kBad;
  std::vector<Part> parts;
};

inline std::string Lower(std::string s) {
  for (char &c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

inline std::string TrimBlanks(const std::string &s) {
  const auto b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return "";
  const auto e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

// RFC 2045: token := 1*<any (US-ASCII) CHAR except SPACE, CTLs, or tspecials>
inline const std::string kTokenClass = R"([!#$%&'*+\-.0-9A-Z^_`a-z{|}~])";

// "word *( ; attribute = value )" into the word and the parameters in order;
// nullopt when the text does not follow that grammar.
struct Params {
  std::string word;
  std::vector<std::pair<std::string, std::string>> list;  // attribute in lower case
};
inline std::optional<Params> ParseParams(const std::string &text) {
  Params p;
  const auto semi = text.find(';');
  p.word = TrimBlanks(text.substr(0, semi));
  if (semi == std::string::npos) return p;
  static const std::regex param("[ \\t]*;[ \\t]*(" + kTokenClass + "+)[ \\t]*=[ \\t]*(?:\"([^\"]*)\"|(" + kTokenClass +
                                "+))");
  static const std::regex blanks("[ \\t]*");
  std::string rest = text.substr(semi);
  std::smatch m;
  while (!rest.empty() && std::regex_search(rest, m, param, std::regex_constants::match_continuous)) {
    p.list.emplace_back(Lower(m[1].str()), m[2].matched ? m[2].str() : m[3].str());
    rest = m.suffix().str();
  }
  if (!std::regex_match(rest, blanks)) return std::nullopt;
  return p;
}

// RFC 2046: boundary := 0*69<bchars> bcharsnospace
inline bool BoundaryOk(const std::string &b) {
  static const std::regex re("[0-9A-Za-z'()+_,\\-./:=? ]{0,69}[0-9A-Za-z'()+_,\\-./:=?]");
  return std::regex_match(b, re);
}

inline std::optional<std::string> Boundary(const std::string &content_type) {
  const auto p = ParseParams(content_type);
  if (!p || Lower(p->word) != "multipart/form-data") return std::nullopt;
  std::optional<std::string> b;
  for (const auto &[k, v] : p->list) {
    if (k != "boundary") continue;
    if (b) return std::nullopt;
    b = v;
  }
  if (!b || !BoundaryOk(*b)) return std::nullopt;
  return b;
}

// One part's header block (the lines without their CRLF); false when it
// breaks a rule.
inline bool ParseHeaders(const std::vector<std::string> &lines, Part *part) {
  bool disposition = false, type = false;
  for (const auto &line : lines) {
    if (line[0] == ' ' || line[0] == '\t') return false;
    for (unsigned char c : line)
      if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
    const auto colon = line.find(':');
    if (colon == std::string::npos || colon == 0) return false;
    const std::string field = line.substr(0, colon);
    if (field.find_first_of(" \t") != std::string::npos) return false;
    for (unsigned char c : field)
      if (c >= 0x7F) return false;
    const std::string value = TrimBlanks(line.substr(colon + 1));
    const std::string f = Lower(field);
    if (f == "content-disposition") {
      if (disposition) return false;
      disposition = true;
      const auto p = ParseParams(value);
      if (!p || Lower(p->word) != "form-data") return false;
      bool name = false;
      for (const auto &[k, v] : p->list) {
        if (k == "name") {
          if (name || v.size() >= 64) return false;
          name = true;
          part->name = v;
        } else if (k == "filename") {
          if (part->has_filename) return false;
          part->has_filename = true;
          part->filename = v;
          if (v.size() >= 256) {
            // Cut, never refused: the start, "...", and an extension found
            // among the last 15 bytes; 255 bytes in all, the start ending
            // between UTF-8 characters.
            size_t tail = 0;
            for (size_t i = v.size(); i > 0 && v.size() - i < 15; --i)
              if (v[i - 1] == '.') {
                tail = v.size() - (i - 1);
                break;
              }
            size_t head = 255 - 3 - tail;
            while (head > 0 && (static_cast<unsigned char>(v[head]) & 0xC0) == 0x80) --head;
            part->filename = v.substr(0, head) + "..." + v.substr(v.size() - tail);
          }
        }
      }
      if (!name) return false;
    } else if (f == "content-type") {
      if (type || value.size() >= 128) return false;
      type = true;
      part->type = value;
    }
  }
  return disposition;
}

// The request: method, Content-Type and Content-Length (nullopt: absent),
// and every byte that standard input holds.
inline Result Parse(const std::optional<std::string> &method, const std::optional<std::string> &content_type,
                    const std::optional<std::string> &content_length, const std::string &input) {
  Result r;
  static const std::regex digits("[0-9]{1,18}");
  std::optional<std::string> boundary;
  if (!method || *method != "POST" || !content_type || !(boundary = Boundary(*content_type)) || !content_length ||
      !std::regex_match(*content_length, digits)) {
    r.outcome = Outcome::kNotForm;
    return r;
  }
  const unsigned long long length = std::stoull(*content_length);
  const bool short_body = input.size() < length;
  const std::string body = short_body ? input : input.substr(0, static_cast<std::size_t>(length));
  const std::string dash = "--" + *boundary, delimiter = "\r\n" + dash;

  auto bad = [&] {
    r.outcome = Outcome::kBad;
    return r;
  };
  std::size_t pos;
  if (body.compare(0, dash.size(), dash) == 0) {
    pos = dash.size();
  } else {
    const auto at = body.find(delimiter);
    if (at == std::string::npos) return bad();
    pos = at + delimiter.size();
  }
  for (;;) {
    if (body.size() - pos < 2) return bad();
    if (body.compare(pos, 2, "--") == 0) break;
    while (pos < body.size() && (body[pos] == ' ' || body[pos] == '\t')) ++pos;
    if (body.compare(pos, 2, "\r\n") != 0) return bad();
    pos += 2;
    std::vector<std::string> lines;
    for (;;) {
      const auto eol = body.find("\r\n", pos);
      if (eol == std::string::npos || eol - pos > 1024) return bad();
      std::string line = body.substr(pos, eol - pos);
      pos = eol + 2;
      if (line.empty()) break;
      lines.push_back(std::move(line));
    }
    Part part;
    if (!ParseHeaders(lines, &part)) return bad();
    const auto end = body.find(delimiter, pos);
    part.complete = end != std::string::npos;
    part.data = body.substr(pos, part.complete ? end - pos : std::string::npos);
    r.parts.push_back(part);
    if (!part.complete) return bad();
    pos = end + delimiter.size();
  }
  // Everything after the close delimiter is epilogue, but all of the
  // declared length has to arrive.
  r.outcome = short_body ? Outcome::kBad : Outcome::kEnd;
  return r;
}

}  // namespace mpmodel
