// How omcfg shows and parses item values: numbers in decimal, packed IPv4
// addresses dotted, the MAC address as xx:xx:xx:xx:xx:xx, texts as text,
// raw bytes in hex.
#pragma once

#include <optional>
#include <string>

#include "OmCgi.h"

namespace omcfg {

enum class Kind { kNumber, kIpv4, kMac, kText, kRaw };

Kind KindOf(int id);
const char *KindName(Kind kind);
const char *ItemName(int id);
// An item id from its name (CFG_... or without the prefix, any case) or number.
std::optional<int> FindItem(const std::string &name_or_id);

std::string Format(int id, const OmCfgValue &value);
// The record for `text`, or an error message when it does not fit the item.
std::optional<OmCfgValue> Parse(int id, const std::string &text, std::string &error);

}  // namespace omcfg
