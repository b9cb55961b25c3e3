// The address texts of the support file, the firmware identity files and
// the wireless address file, by the rules of their formats.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "model/Models.h"

namespace ommodel {
namespace {

bool IsCSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// The platform's text-to-long conversion, base 10: blanks, a sign, digits;
// a value beyond the range of long stays at its end.
long ToLong(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && IsCSpace(s[i])) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  unsigned long long n = 0;
  bool over = false;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    if (over) continue;
    // Past the range of long the value stays at its end.
    const unsigned long long limit = static_cast<unsigned long long>(LONG_MAX) + 1;
    const unsigned digit = static_cast<unsigned>(s[i] - '0');
    if (n > (limit - digit) / 10) {
      over = true;
      continue;
    }
    n = n * 10 + digit;
  }
  if (negative) return over || n > static_cast<unsigned long long>(LONG_MAX) ? LONG_MIN : -static_cast<long>(n);
  return over || n > static_cast<unsigned long long>(LONG_MAX) ? LONG_MAX : static_cast<long>(n);
}

// strtok: the parts between runs of separators. The first `count - 1`
// parts end at `sep`, the last at a newline.
std::vector<std::optional<std::string>> Parts(std::string_view text, char sep, int count) {
  text = text.substr(0, text.find('\0'));
  std::vector<std::optional<std::string>> parts(static_cast<std::size_t>(count));
  std::size_t at = 0;
  for (int i = 0; i < count; ++i) {
    const char end = i + 1 < count ? sep : '\n';
    while (at < text.size() && text[at] == end) ++at;
    if (at >= text.size()) break;  // this part and the rest are missing
    std::size_t stop = text.find(end, at);
    if (stop == std::string_view::npos) stop = text.size();
    parts[static_cast<std::size_t>(i)] = std::string(text.substr(at, stop - at));
    at = stop < text.size() ? stop + 1 : stop;
  }
  return parts;
}

int Nibble(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return 0;  // not a hexadecimal digit
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// A hexadecimal number: leading blanks, an optional "0x" before a digit,
// digits up to the first other character; only the low 8 bits are kept.
unsigned LowByteOfHex(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && IsCSpace(s[i])) ++i;
  if (i + 2 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X') && HexValue(s[i + 2]) >= 0) i += 2;
  unsigned v = 0;
  for (; i < s.size() && HexValue(s[i]) >= 0; ++i) v = (v * 16 + static_cast<unsigned>(HexValue(s[i]))) % 256;
  return v;
}

}  // namespace

int Strtoint(std::string_view text) {
  text = text.substr(0, text.find('\0'));
  // Nothing past the end of the text is read: a missing second character
  // counts as a non-digit.
  const int hi = text.size() > 0 ? Nibble(text[0]) : 0;
  const int lo = text.size() > 1 ? Nibble(text[1]) : 0;
  return hi * 16 + lo;
}

uint32_t Ip2int(std::string_view text) {
  const auto parts = Parts(text, '.', 4);
  uint32_t n[4];
  for (int i = 0; i < 4; ++i) n[i] = parts[i] ? static_cast<uint32_t>(ToLong(*parts[i])) : 0;
  return n[0] * (1u << 24) + n[1] * (1u << 16) + n[2] * (1u << 8) + n[3];
}

Mac Mac2arr(std::string_view text) {
  Mac m{};
  const auto parts = Parts(text, ':', 6);
  for (int i = 0; i < 6; ++i) {
    m.bytes[i] = static_cast<unsigned char>(parts[static_cast<std::size_t>(i)] ? Strtoint(*parts[static_cast<std::size_t>(i)]) : 0);
    if (i < 5) {
      char line[64];
      std::snprintf(line, sizeof line, "mac_save.data.array[%d] = %02x\n", i, m.bytes[i]);
      m.err += line;
    }
  }
  return m;
}

namespace {

// The word at `at` (white space skipped first); false when there is none.
bool Word(const std::string &file, std::size_t &at, std::string &word) {
  while (at < file.size() && IsCSpace(file[at])) ++at;
  if (at >= file.size()) return false;
  word.clear();
  while (at < file.size() && !IsCSpace(file[at])) word += file[at++];
  return true;
}

void Put(std::string &buffer, std::size_t offset, const std::string &text) {
  for (std::size_t i = 0; i < text.size(); ++i) buffer[offset + i] = text[i];
  buffer[offset + text.size()] = '\0';
}

// A file in a shared folder is read only when it is a regular file reached
// without a symbolic link; anything else is a file that cannot be opened.
int OpenError(Kind kind) {
  switch (kind) {
    case Kind::kAbsent: return ENOENT;
    case Kind::kSymlink: return ELOOP;
    case Kind::kFifo:
    case Kind::kDirectory: return EINVAL;
    case Kind::kRegular: return 0;
  }
  return 0;
}

}  // namespace

SysInfo GetSysInfo(const Text &sysver, const Found &sum, std::string buffer) {
  buffer.resize(97, '\0');
  SysInfo s;
  for (int i = 0; i < 4; ++i) buffer[static_cast<std::size_t>(i)] = '\0';
  if (!sysver) {
    Put(buffer, 0, "0.0.0.0");
    Put(buffer, 16, "20070101");
    Put(buffer, 32, "--------");
    s.rc = -1;
    s.buffer = buffer;
    return s;
  }
  // "%s %s %s" into slots of 16, 16 and 32 bytes; a longer word is cut to
  // its slot, and a word the file lacks leaves its slot (and the rest) alone.
  const std::size_t slots[3][2] = {{0, 16}, {16, 16}, {32, 32}};
  std::size_t at = 0;
  for (const auto &slot : slots) {
    std::string word;
    if (!Word(*sysver, at, word)) break;
    Put(buffer, slot[0], word.substr(0, slot[1] - 1));
  }
  if (sum.kind != Kind::kRegular) {
    Put(buffer, 64, "------------");
    s.rc = -1;
    s.buffer = buffer;
    return s;
  }
  // Up to 32 bytes, upper-cased; a shorter file leaves zero bytes after it.
  for (std::size_t i = 0; i < 32; ++i) {
    char c = i < sum.bytes.size() ? sum.bytes[i] : '\0';
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    buffer[64 + i] = c;
  }
  buffer[96] = '\0';
  s.buffer = buffer;
  return s;
}

WifiMac MacFromFile(const Found &file, std::string bytes) {
  WifiMac w;
  w.bytes = bytes;
  if (file.kind != Kind::kRegular) {
    w.rc = 1;
    w.err = std::string("fopen fp error: ") + std::strerror(OpenError(file.kind)) + "\n";
    return w;
  }
  // The first line, at most 17 characters; a carriage return ends it too.
  std::string line = file.bytes.substr(0, 17);
  line = line.substr(0, line.find_first_of(std::string("\r\n\0", 3)));
  std::vector<std::string> groups;
  std::string cur;
  for (char c : line) {
    if (c == ':') {
      if (!cur.empty()) groups.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) groups.push_back(cur);
  // Fewer than six groups: no address, and the caller's bytes stay.
  if (groups.size() < 6) {
    w.rc = 1;
    return w;
  }
  for (std::size_t i = 0; i < 6; ++i) w.bytes[i] = static_cast<char>(LowByteOfHex(groups[i]));
  return w;
}

int SeekItem(int n, std::string_view record) {
  if (n == 0) return 0;
  int seen = 0;
  for (std::size_t i = 0; i < kRecordMax && i < record.size(); ++i) {
    if (record[i] == '\n' && ++seen == n) return static_cast<int>(i + 1);
  }
  return -1;
}

std::optional<std::string> Item(std::string_view record, int n) {
  record = record.substr(0, kRecordMax);
  const int at = SeekItem(n, record);
  if (at < 0) return std::nullopt;
  const std::size_t end = record.find('\0', static_cast<std::size_t>(at));
  if (end == std::string_view::npos) return std::nullopt;
  return std::string(record.substr(static_cast<std::size_t>(at), end - static_cast<std::size_t>(at)));
}

}  // namespace ommodel
