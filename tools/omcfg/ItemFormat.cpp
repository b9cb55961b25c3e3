#include "ItemFormat.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "ItemRules.h"

namespace omcfg {
namespace {


int Width(int type) { return type <= 1 ? 1 : type <= 3 ? 2 : 4; }

// Lowest byte first, whatever the host's byte order: bytes 01 02 at width 2 give 0x0201, which is
// 513.
uint32_t Load(const OmCfgValue &v, int width) {
  uint32_t n = 0;
  for (int i = width - 1; i >= 0; --i) n = n << 8 | v.value[i];
  return n;
}

void Store(OmCfgValue &v, uint32_t n, int width) {
  for (int i = 0; i < width; ++i) v.value[i] = static_cast<unsigned char>(n >> (8 * i));
}

bool ParseUnsigned(const std::string &s, int base, unsigned long long max, unsigned long long &out) {
  // strtoull itself accepts leading blanks and a sign, and would turn "-1" into a huge value, so
  // the first character must be a hex digit. In base 10 a leading letter still fails, because *end
  // then points at it.
  if (s.empty() || !std::isxdigit(static_cast<unsigned char>(s[0]))) return false;
  errno = 0;
  char *end = nullptr;
  out = std::strtoull(s.c_str(), &end, base);
  return errno == 0 && *end == '\0' && out <= max;
}

bool Printable(unsigned char c) { return c >= 0x20 && c < 0x7F; }

}  // namespace

std::string Escape(const std::string &bytes) {
  std::string out;
  for (const char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    // The backslash is printable too, so it has to be tested first.
    if (c == '\\') {
      out += "\\\\";
    } else if (Printable(c)) {
      out += ch;
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    }
  }
  return out;
}

std::optional<std::string> Unescape(const std::string &text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out += text[i];
      continue;
    }
    if (i + 1 < text.size() && text[i + 1] == '\\') {
      out += '\\';
      ++i;
      continue;
    }
    unsigned long long byte;
    // Both digits must be there: "\x41" gives 'A', and the loop's own step passes the fourth
    // character.
    if (i + 3 < text.size() && text[i + 1] == 'x' && ParseUnsigned(text.substr(i + 2, 2), 16, 255, byte)) {
      out += static_cast<char>(byte);
      i += 3;
      continue;
    }
    return std::nullopt;
  }
  return out;
}

Kind KindOf(int id) {
  // The kinds the restore page's rules use, so that both read an image alike.
  switch (item_kind(id)) {
    case ITEM_NUMBER: return Kind::kNumber;
    case ITEM_IPV4: return Kind::kIpv4;
    case ITEM_MAC: return Kind::kMac;
    case ITEM_RAW: return Kind::kRaw;
    case ITEM_TEXT: break;
  }
  return Kind::kText;
}

const char *KindName(Kind kind) {
  switch (kind) {
    case Kind::kNumber: return "number";
    case Kind::kIpv4: return "ipv4";
    case Kind::kMac: return "mac";
    case Kind::kText: return "text";
    case Kind::kRaw: return "bytes";
  }
  return "?";
}

const char *ItemName(int id) { return item_name(id); }

std::optional<int> FindItem(const std::string &s) {
  unsigned long long n;
  if (ParseUnsigned(s, 10, OM_CFG_ITEM_COUNT - 1, n) && std::isdigit(static_cast<unsigned char>(s[0])))
    return static_cast<int>(n);
  for (int id = 0; id < OM_CFG_ITEM_COUNT; ++id) {
    if (strcasecmp(s.c_str(), item_name(id)) == 0 || strcasecmp(s.c_str(), item_name(id) + 4) == 0) return id;
  }
  return std::nullopt;
}

std::string Format(int id, const OmCfgValue &v) {
  const OmCfgInfo &e = cfg_info_table[id];
  char buf[1024];
  switch (KindOf(id)) {
    case Kind::kNumber:
      std::snprintf(buf, sizeof buf, "%u", Load(v, Width(e.type)));
      return buf;
    case Kind::kIpv4: {
      const uint32_t n = Load(v, 4);
      std::snprintf(buf, sizeof buf, "%u.%u.%u.%u", n >> 24, n >> 16 & 255, n >> 8 & 255, n & 255);
      return buf;
    }
    case Kind::kMac:
      std::snprintf(buf, sizeof buf, "%02x:%02x:%02x:%02x:%02x:%02x", v.value[0], v.value[1],
                    v.value[2], v.value[3], v.value[4], v.value[5]);
      return buf;
    case Kind::kText: {
      // Every byte of the item up to its trailing zeros, so that what
      // follows a terminator (or an erased 0xFF text) comes back too.
      size_t n = static_cast<size_t>(e.length);
      while (n > 0 && v.value[n - 1] == 0) --n;
      return Escape(std::string(reinterpret_cast<const char *>(v.value), n));
    }
    case Kind::kRaw: {
      std::string out;
      for (int i = 0; i < e.length; ++i) {
        std::snprintf(buf, sizeof buf, "%02x", v.value[i]);
        out += buf;
      }
      return out;
    }
  }
  return {};
}

std::optional<OmCfgValue> Parse(int id, const std::string &text, std::string &error) {
  const OmCfgInfo &e = cfg_info_table[id];
  OmCfgValue v{};
  v.type = e.type;
  switch (KindOf(id)) {
    case Kind::kNumber: {
      // Unsigned, as stored: a value that get could not give back as
      // typed (a sign, a value too wide) is refused, not wrapped.
      const int width = Width(e.type);
      const unsigned long long max = width == 4 ? 0xFFFFFFFFull : (1ull << (8 * width)) - 1;
      unsigned long long n;
      const bool hex = text.rfind("0x", 0) == 0 || text.rfind("0X", 0) == 0;
      if (!ParseUnsigned(hex ? text.substr(2) : text, hex ? 16 : 10, max, n)) {
        error = std::string(width == 1 ? "not an " : "not a ") + std::to_string(8 * width) +
                "-bit number (0 to " + std::to_string(max) + "): " + text;
        return std::nullopt;
      }
      Store(v, static_cast<uint32_t>(n), width);
      return v;
    }
    case Kind::kIpv4: {
      unsigned a, b, c, d;
      char tail;
      if (std::sscanf(text.c_str(), "%3u.%3u.%3u.%3u%c", &a, &b, &c, &d, &tail) != 4 || a > 255 ||
          b > 255 || c > 255 || d > 255 || !std::isdigit(static_cast<unsigned char>(text[0]))) {
        error = "not an IPv4 address: " + text;
        return std::nullopt;
      }
      Store(v, a << 24 | b << 16 | c << 8 | d, 4);
      return v;
    }
    case Kind::kMac: {
      unsigned m[6];
      char tail;
      if (text.size() != 17 ||
          std::sscanf(text.c_str(), "%2x:%2x:%2x:%2x:%2x:%2x%c", &m[0], &m[1], &m[2], &m[3], &m[4],
                      &m[5], &tail) != 6) {
        error = "not a MAC address (xx:xx:xx:xx:xx:xx): " + text;
        return std::nullopt;
      }
      for (int i = 0; i < 6; ++i) v.value[i] = static_cast<unsigned char>(m[i]);
      return v;
    }
    case Kind::kText: {
      // Typed characters are printable ASCII, as the pages accept; any
      // other byte, an erased 0xFF among them, is written \xHH.
      for (const char c : text) {
        if (!Printable(static_cast<unsigned char>(c))) {
          error = "write a byte outside printable ASCII as \\xHH: " + Escape(text);
          return std::nullopt;
        }
      }
      const auto bytes = Unescape(text);
      if (!bytes) {
        error = "bad escape in text (\\\\ or \\xHH): " + text;
        return std::nullopt;
      }
      if (bytes->size() > static_cast<size_t>(e.length)) {
        error = "text longer than " + std::to_string(e.length) + " bytes";
        return std::nullopt;
      }
      std::memcpy(v.value, bytes->data(), bytes->size());
      return v;
    }
    case Kind::kRaw: {
      if (text.size() % 2 != 0 || text.size() > 2 * static_cast<size_t>(e.length)) {
        error = "expected up to " + std::to_string(e.length) + " bytes in hex";
        return std::nullopt;
      }
      for (size_t i = 0; i < text.size(); i += 2) {
        unsigned long long byte;
        if (!ParseUnsigned(text.substr(i, 2), 16, 255, byte)) {
          error = "not hex: " + text;
          return std::nullopt;
        }
        v.value[i / 2] = static_cast<unsigned char>(byte);
      }
      return v;
    }
  }
  return std::nullopt;
}

namespace {

// Which bytes of the image some item covers.
std::vector<bool> Covered() {
  std::vector<bool> covered(OM_SYS_CFG_SIZE, false);
  for (int id = 0; id < OM_CFG_ITEM_COUNT; ++id)
    for (int i = 0; i < cfg_info_table[id].length; ++i) covered[cfg_info_table[id].offset + i] = true;
  return covered;
}

}  // namespace

std::vector<std::string> GapLines(const unsigned char *image) {
  static const std::vector<bool> covered = Covered();
  std::vector<std::string> lines;
  char hex[3];
  for (int at = 0; at < OM_SYS_CFG_SIZE;) {
    if (covered[at]) {
      ++at;
      continue;
    }
    std::string line = "@" + std::to_string(at) + "=";
    for (int n = 0; n < kGapLine && at < OM_SYS_CFG_SIZE && !covered[at]; ++n, ++at) {
      std::snprintf(hex, sizeof hex, "%02x", image[at]);
      line += hex;
    }
    lines.push_back(line);
  }
  return lines;
}

bool IsGapName(const std::string &name) { return !name.empty() && name[0] == '@'; }

std::optional<RawBytes> ParseGap(const std::string &name, const std::string &hex, std::string &error) {
  unsigned long long offset;
  if (name.size() < 2 || !std::isdigit(static_cast<unsigned char>(name[1])) ||
      !ParseUnsigned(name.substr(1), 10, OM_SYS_CFG_SIZE - 1, offset)) {
    error = "not an offset of the image (@0 to @" + std::to_string(OM_SYS_CFG_SIZE - 1) + "): " + name;
    return std::nullopt;
  }
  RawBytes raw{static_cast<int>(offset), {}};
  if (hex.empty() || hex.size() % 2 != 0 || raw.offset + hex.size() / 2 > OM_SYS_CFG_SIZE) {
    error = name + ": expected hex bytes that end within the image's " + std::to_string(OM_SYS_CFG_SIZE);
    return std::nullopt;
  }
  for (size_t i = 0; i < hex.size(); i += 2) {
    unsigned long long byte;
    if (!ParseUnsigned(hex.substr(i, 2), 16, 255, byte)) {
      error = name + ": not hex: " + hex;
      return std::nullopt;
    }
    raw.bytes += static_cast<char>(byte);
  }
  return raw;
}

}  // namespace omcfg
