// A multipart/form-data request body read from stdin as a stream: the
// parts' headers one by one and their data in pieces, in the memory of the
// caller's record, so that an upload of any size needs no more than that.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "OmCgi.h"
#include "platform/Platform.h"

namespace {

enum State : int { kFresh = 0, kPreamble, kAfterDelimiter, kHeaders, kData, kEnd, kBad, kNotForm };
// Flags kept above the state in state_ while a part's headers are read.
constexpr int kStateMask = 0xFF;
constexpr int kSeenDisposition = 0x100;
constexpr int kSeenType = 0x200;

constexpr unsigned kCap = OM_MULTIPART_BUFFER_SIZE;
// A header line (without its CRLF) must fit in the buffer with room to
// spare; longer ones are refused.
constexpr unsigned kMaxLine = 1024;
constexpr unsigned kMaxBoundary = 70;

struct Text {
  const unsigned char *p;
  unsigned n;
};

constexpr bool IsBlank(unsigned char c) { return c == ' ' || c == '\t'; }

// RFC 2045 token characters: printable ASCII without blanks and tspecials.
bool IsToken(unsigned char c) {
  return c > 0x20 && c < 0x7F && std::strchr("()<>@,;:\\\"/[]?=", c) == nullptr;
}

// RFC 2046 boundary characters.
bool IsBoundaryChar(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         (c != '\0' && std::strchr("'()+_,-./:=? ", c) != nullptr);
}

unsigned char Lower(unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c; }

bool SameWord(Text t, const char *word) {
  const unsigned n = static_cast<unsigned>(std::strlen(word));
  if (t.n != n) return false;
  for (unsigned i = 0; i < n; ++i)
    if (Lower(t.p[i]) != static_cast<unsigned char>(word[i])) return false;
  return true;
}

Text Trim(Text t) {
  while (t.n > 0 && IsBlank(t.p[0])) ++t.p, --t.n;
  while (t.n > 0 && IsBlank(t.p[t.n - 1])) --t.n;
  return t;
}

// Walks a header value of the form  word *( ";" attribute "=" value ),
// value a token or a quoted string (no backslash escapes: forms escape a
// quote as %22, and a backslash is a character of the name).
class ParamReader {
 public:
  explicit ParamReader(Text t) : t_(t) {}

  bool Word(Text *out) {
    Blanks();
    const unsigned start = i_;
    while (i_ < t_.n && t_.p[i_] != ';' && !IsBlank(t_.p[i_])) ++i_;
    *out = Text{t_.p + start, i_ - start};
    return out->n > 0;
  }

  // 1 a parameter read, 0 the end of the value, -1 malformed.
  int Next(Text *attribute, Text *value) {
    Blanks();
    if (i_ == t_.n) return 0;
    if (t_.p[i_++] != ';') return -1;
    Blanks();
    if (!TokenRun(attribute)) return -1;
    Blanks();
    if (i_ == t_.n || t_.p[i_++] != '=') return -1;
    Blanks();
    if (i_ < t_.n && t_.p[i_] == '"') {
      const unsigned start = ++i_;
      while (i_ < t_.n && t_.p[i_] != '"') ++i_;
      if (i_ == t_.n) return -1;
      *value = Text{t_.p + start, i_ - start};
      ++i_;
      return 1;
    }
    return TokenRun(value) ? 1 : -1;
  }

 private:
  void Blanks() {
    while (i_ < t_.n && IsBlank(t_.p[i_])) ++i_;
  }
  bool TokenRun(Text *out) {
    const unsigned start = i_;
    while (i_ < t_.n && IsToken(t_.p[i_])) ++i_;
    *out = Text{t_.p + start, i_ - start};
    return out->n > 0;
  }

  Text t_;
  unsigned i_ = 0;
};

bool CopyText(Text t, char *out, unsigned size) {
  if (t.n >= size) return false;
  std::memcpy(out, t.p, t.n);
  out[t.n] = '\0';
  return true;
}

// CONTENT_LENGTH: decimal digits only, at most 18 of them.
bool ReadLength(const char *text, long long *out) {
  if (text == nullptr || *text == '\0' || std::strlen(text) > 18) return false;
  long long n = 0;
  for (; *text != '\0'; ++text) {
    if (*text < '0' || *text > '9') return false;
    n = n * 10 + (*text - '0');
  }
  *out = n;
  return true;
}

// A file name that does not fit is cut, never refused: its start, "...",
// and its extension (up to 15 bytes), cut between UTF-8 characters.
void CutName(Text t, char *out, unsigned size) {
  if (t.n < size) {
    CopyText(t, out, size);
    return;
  }
  unsigned tail = 0;
  for (unsigned i = t.n; i > 0 && t.n - i < 15; --i) {
    if (t.p[i - 1] == '.') {
      tail = t.n - (i - 1);
      break;
    }
  }
  unsigned head = size - 1 - 3 - tail;
  while (head > 0 && (t.p[head] & 0xC0) == 0x80) --head;
  std::memcpy(out, t.p, head);
  std::memcpy(out + head, "...", 3);
  std::memcpy(out + head + 3, t.p + t.n - tail, tail);
  out[head + 3 + tail] = '\0';
}

bool ReadContentType(OmMultipart *m, const char *type) {
  if (type == nullptr) return false;
  const Text whole{reinterpret_cast<const unsigned char *>(type), static_cast<unsigned>(std::strlen(type))};
  ParamReader r(whole);
  Text word, attribute, value, boundary{nullptr, 0};
  if (!r.Word(&word) || !SameWord(word, "multipart/form-data")) return false;
  bool seen = false;
  for (int k; (k = r.Next(&attribute, &value)) != 0;) {
    if (k < 0) return false;
    if (!SameWord(attribute, "boundary")) continue;
    if (seen) return false;
    seen = true;
    boundary = value;
  }
  if (!seen || boundary.n == 0 || boundary.n > kMaxBoundary || boundary.p[boundary.n - 1] == ' ') return false;
  for (unsigned i = 0; i < boundary.n; ++i)
    if (!IsBoundaryChar(boundary.p[i])) return false;
  std::memcpy(m->delim_, "\r\n--", 4);
  std::memcpy(m->delim_ + 4, boundary.p, boundary.n);
  m->delim_len_ = 4 + boundary.n;
  return true;
}

bool Begin(OmMultipart *m) {
  const char *method = om::platform::GetEnv("REQUEST_METHOD");
  long long length = 0;
  if (method == nullptr || std::strcmp(method, "POST") != 0 || !ReadContentType(m, om::platform::GetEnv("CONTENT_TYPE")) ||
      !ReadLength(om::platform::GetEnv("CONTENT_LENGTH"), &length)) {
    m->state_ = kNotForm;
    return false;
  }
  m->left_ = length;
  // A CRLF in front of the body lets a body that starts with the first
  // boundary be found like every later delimiter.
  m->buf_[0] = '\r';
  m->buf_[1] = '\n';
  m->pos_ = 0;
  m->fill_ = 2;
  m->state_ = kPreamble;
  return true;
}

// More of the body into the buffer, never beyond CONTENT_LENGTH. False when
// nothing more came: the body is over, or stdin ended before its length.
bool Refill(OmMultipart *m) {
  if (m->pos_ > 0) {
    std::memmove(m->buf_, m->buf_ + m->pos_, m->fill_ - m->pos_);
    m->fill_ -= m->pos_;
    m->pos_ = 0;
  }
  if (m->left_ <= 0 || m->fill_ == kCap) return false;
  unsigned want = kCap - m->fill_;
  if (static_cast<long long>(want) > m->left_) want = static_cast<unsigned>(m->left_);
  const std::size_t n = om::platform::ReadInput(m->buf_ + m->fill_, want);
  m->fill_ += static_cast<unsigned>(n);
  m->left_ -= static_cast<long long>(n);
  return n > 0;
}

bool Ensure(OmMultipart *m, unsigned n) {
  while (m->fill_ - m->pos_ < n)
    if (!Refill(m)) return false;
  return true;
}

// Offset from pos_ of the next delimiter in the buffer, or -1.
long FindDelimiter(const OmMultipart *m) {
  const unsigned char *p = m->buf_ + m->pos_;
  const unsigned n = m->fill_ - m->pos_, d = m->delim_len_;
  for (unsigned i = 0; i + d <= n; ++i) {
    const void *cr = std::memchr(p + i, '\r', n - d + 1 - i);
    if (cr == nullptr) return -1;
    i = static_cast<unsigned>(static_cast<const unsigned char *>(cr) - p);
    if (std::memcmp(p + i, m->delim_, d) == 0) return static_cast<long>(i);
  }
  return -1;
}

void SetMaxRest(OmMultipart *m) {
  const long long rest = m->left_ + (m->fill_ - m->pos_) - (m->delim_len_ + 2);
  m->max_rest = rest > 0 ? rest : 0;
}

int Fail(OmMultipart *m) {
  m->state_ = kBad;
  return OM_MULTIPART_BAD;
}

bool ReadDisposition(OmMultipart *m, Text value) {
  ParamReader r(value);
  Text word, attribute, v;
  if (!r.Word(&word) || !SameWord(word, "form-data")) return false;
  bool name = false;
  for (int k; (k = r.Next(&attribute, &v)) != 0;) {
    if (k < 0) return false;
    if (SameWord(attribute, "name")) {
      if (name || !CopyText(v, m->name, sizeof m->name)) return false;
      name = true;
    } else if (SameWord(attribute, "filename")) {
      if (m->has_filename) return false;
      CutName(v, m->filename, sizeof m->filename);
      m->has_filename = 1;
    }
  }
  return name;
}

bool ReadHeader(OmMultipart *m, Text line) {
  if (IsBlank(line.p[0])) return false;  // folded lines are not taken
  unsigned colon = line.n;
  for (unsigned i = 0; i < line.n; ++i) {
    const unsigned char c = line.p[i];
    if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
    if (c == ':' && colon == line.n) colon = i;
  }
  if (colon == 0 || colon == line.n) return false;
  for (unsigned i = 0; i < colon; ++i)
    if (line.p[i] <= 0x20 || line.p[i] >= 0x7F) return false;
  const Text name{line.p, colon};
  const Text value = Trim(Text{line.p + colon + 1, line.n - colon - 1});
  if (SameWord(name, "content-disposition")) {
    if (m->state_ & kSeenDisposition) return false;
    m->state_ |= kSeenDisposition;
    return ReadDisposition(m, value);
  }
  if (SameWord(name, "content-type")) {
    if (m->state_ & kSeenType) return false;
    m->state_ |= kSeenType;
    return CopyText(value, m->type, sizeof m->type);
  }
  return true;
}

void ClearPart(OmMultipart *m) {
  m->name[0] = m->filename[0] = m->type[0] = '\0';
  m->has_filename = 0;
}

// After a delimiter: "--" closes the body, else blanks and CRLF start a part.
int AfterDelimiter(OmMultipart *m) {
  if (!Ensure(m, 2)) return Fail(m);
  if (m->buf_[m->pos_] == '-' && m->buf_[m->pos_ + 1] == '-') {
    // The epilogue is read and dropped, so that the body is consumed.
    while (m->left_ > 0) {
      m->pos_ = m->fill_ = 0;
      if (!Refill(m)) return Fail(m);
    }
    m->pos_ = m->fill_ = 0;
    ClearPart(m);
    m->max_rest = 0;
    m->state_ = kEnd;
    return OM_MULTIPART_END;
  }
  for (;;) {
    if (!Ensure(m, 1)) return Fail(m);
    if (!IsBlank(m->buf_[m->pos_])) break;
    ++m->pos_;
  }
  if (!Ensure(m, 2) || m->buf_[m->pos_] != '\r' || m->buf_[m->pos_ + 1] != '\n') return Fail(m);
  m->pos_ += 2;
  ClearPart(m);
  m->state_ = kHeaders;
  return OM_MULTIPART_PART;
}

int Headers(OmMultipart *m) {
  for (;;) {
    const unsigned char *p = m->buf_ + m->pos_;
    const unsigned n = m->fill_ - m->pos_;
    unsigned end = 0;
    while (end + 1 < n && !(p[end] == '\r' && p[end + 1] == '\n')) ++end;
    if (end + 1 >= n) {
      if (n >= kMaxLine + 2 || !Refill(m)) return Fail(m);
      continue;
    }
    if (end > kMaxLine) return Fail(m);
    m->pos_ += end + 2;
    if (end == 0) {
      if (!(m->state_ & kSeenDisposition)) return Fail(m);
      m->state_ = kData;
      SetMaxRest(m);
      return OM_MULTIPART_PART;
    }
    if (!ReadHeader(m, Text{p, end})) return Fail(m);
  }
}

}  // namespace

extern "C" {

OMCGI_API int OmReadMultipart(OmMultipart *m, void *out, unsigned int size, unsigned int *got) {
  if (m == nullptr || out == nullptr || got == nullptr || size == 0) return OM_MULTIPART_BAD;
  *got = 0;
  if (m->state_ == kFresh && !Begin(m)) return OM_MULTIPART_NOT_FORM;
  for (;;) {
    switch (m->state_ & kStateMask) {
      case kPreamble:
      case kData: {
        const unsigned n = m->fill_ - m->pos_;
        const long found = FindDelimiter(m);
        unsigned safe = found >= 0 ? static_cast<unsigned>(found) : (n >= m->delim_len_ ? n - (m->delim_len_ - 1) : 0);
        if (m->state_ == kPreamble) {
          m->pos_ += safe;
          safe = 0;
        }
        if (safe > 0) {
          const unsigned take = safe < size ? safe : size;
          std::memcpy(out, m->buf_ + m->pos_, take);
          m->pos_ += take;
          *got = take;
          SetMaxRest(m);
          return OM_MULTIPART_DATA;
        }
        if (found >= 0) {
          m->pos_ += m->delim_len_;
          m->state_ = kAfterDelimiter;
        } else if (!Refill(m)) {
          return Fail(m);
        }
        break;
      }
      case kAfterDelimiter: {
        const int r = AfterDelimiter(m);
        if (r != OM_MULTIPART_PART) return r;
        break;
      }
      case kHeaders:
        return Headers(m);
      case kEnd:
        return OM_MULTIPART_END;
      case kNotForm:
        return OM_MULTIPART_NOT_FORM;
      default:
        return OM_MULTIPART_BAD;
    }
  }
}

}  // extern "C"
