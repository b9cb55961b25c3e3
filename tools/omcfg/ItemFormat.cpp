#include "ItemFormat.h"

#include "ItemRules.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace omcfg {
namespace {

int Width(int type) { return type <= 1 ? 1 : type <= 3 ? 2 : 4; }

void Store(OmCfgValue &v, uint32_t n, int width) {
  for (int i = 0; i < width; ++i) v.value[i] = static_cast<unsigned char>(n >> (8 * i));
}

bool ParseUnsigned(const std::string &s, int base, unsigned long long max, unsigned long long &out) {
  if (s.empty() || !std::isxdigit(static_cast<unsigned char>(s[0]))) return false;
  errno = 0;
  char *end = nullptr;
  out = std::strtoull(s.c_str(), &end, base);
  return errno == 0 && *end == '\0' && out <= max;
}

bool Printable(unsigned char c) { return c >= 0x20 && c < 0x7F; }

}  // namespace

std::string Escape(const std::string &bytes) {
  std::string out(4 * bytes.size() + 1, '\0');
  out.resize(text_escape(reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size(), out.data(), out.size()));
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
  switch (item_kind(id)) {
    case ITEM_NUMBER: return Kind::kNumber;
    case ITEM_IPV4: return Kind::kIpv4;
    case ITEM_MAC: return Kind::kMac;
    case ITEM_TEXT: return Kind::kText;
    case ITEM_RAW: return Kind::kRaw;
  }
  return Kind::kRaw;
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
  char buf[4 * sizeof v.value + 1];
  item_format(id, v.value, buf, sizeof buf);
  return buf;
}

namespace {

// The record for the text, before the rules every value follows.
std::optional<OmCfgValue> ParseForm(int id, const std::string &text, std::string &error) {
  const OmCfgInfo &e = cfg_info_table[id];
  OmCfgValue v{};
  v.type = e.type;
  switch (KindOf(id)) {
    case Kind::kNumber: {
      const int width = Width(e.type);
      const unsigned long long max = width == 4 ? 0xFFFFFFFFull : (1ull << (8 * width)) - 1;
      unsigned long long n;
      bool ok;
      if (!text.empty() && text[0] == '-') {
        ok = ParseUnsigned(text.substr(1), 10, (max + 1) / 2, n);
        n = (max + 1 - n) & max;
      } else {
        const bool hex = text.rfind("0x", 0) == 0 || text.rfind("0X", 0) == 0;
        ok = ParseUnsigned(hex ? text.substr(2) : text, hex ? 16 : 10, max, n);
      }
      if (!ok) {
        error = "not a " + std::to_string(8 * width) + "-bit number: " + text;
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
      const auto bytes = Unescape(text);
      if (!bytes) {
        error = "bad escape in text (\\\\ or \\xHH): " + text;
        return std::nullopt;
      }
      for (const char c : *bytes) {
        if (!Printable(static_cast<unsigned char>(c))) {
          error = "texts hold printable ASCII only: " + Escape(*bytes);
          return std::nullopt;
        }
      }
      if (bytes->size() > static_cast<size_t>(e.length)) {
        error = "text longer than " + std::to_string(e.length) + " characters";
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

}  // namespace

std::optional<OmCfgValue> Parse(int id, const std::string &text, std::string &error) {
  auto v = ParseForm(id, text, error);
  if (!v) return v;
  if (const ItemProblem problem = item_value_problem(id, v->value); problem != ITEM_OK) {
    error = std::string(item_problem_text(problem)) + ": " + text;
    return std::nullopt;
  }
  return v;
}

}  // namespace omcfg
