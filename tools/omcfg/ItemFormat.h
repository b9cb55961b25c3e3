// How omcfg shows and parses item values: numbers in decimal, packed IPv4
// addresses dotted, the MAC address as xx:xx:xx:xx:xx:xx, texts as text,
// raw bytes in hex. Texts are shown and read in an escaped form that keeps
// one item on one line: "\\" for a backslash, "\xHH" for every byte outside
// printable ASCII.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "OmCgi.h"

namespace omcfg {

enum class Kind { kNumber, kIpv4, kMac, kText, kRaw };

Kind KindOf(int id);
const char *KindName(Kind kind);
const char *ItemName(int id);
// An item id from its name (CFG_... or without the prefix, any case) or number.
std::optional<int> FindItem(const std::string &name_or_id);

// The escaped form of `bytes`, and back (nullopt for a bad escape).
std::string Escape(const std::string &bytes);
std::optional<std::string> Unescape(const std::string &text);

// The value as get and dump show it (texts escaped).
std::string Format(int id, const OmCfgValue &value);
// The record for `text` (texts escaped as Format shows them), or an error
// message when it does not fit the item. Typed characters of a text are
// printable ASCII, as the pages accept; the item rules are the caller's.
std::optional<OmCfgValue> Parse(int id, const std::string &text, std::string &error);

// The image's bytes that belong to no item, which dump shows as
// "@OFFSET=HEX" lines (at most kGapLine bytes a line) so that a restore
// gives back the whole image, byte for byte.
constexpr int kGapLine = 32;
std::vector<std::string> GapLines(const unsigned char *image);
bool IsGapName(const std::string &name);
// Bytes at an offset of the image, from "@OFFSET" and HEX.
struct RawBytes {
  int offset;
  std::string bytes;
};
std::optional<RawBytes> ParseGap(const std::string &name, const std::string &hex, std::string &error);

}  // namespace omcfg
