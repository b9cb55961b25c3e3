// The line rules of KEY=VALUE files, shared by the list reader, the page
// tables and single-value lookups, so all of them read a file alike.
#pragma once

#include <cstring>
#include <string_view>

#include "common/TextView.h"

namespace om::web {

struct Line {
  std::string_view key;
  std::string_view value;
};

constexpr bool IsBlank(char c) { return c == ' ' || c == '\t'; }

constexpr bool IsComment(std::string_view piece) {
  std::size_t i = 0;
  while (i < piece.size() && IsBlank(piece[i])) ++i;
  return i < piece.size() && piece[i] == '#';
}

// Splits one piece (not a comment) into its key and value.
constexpr Line SplitLine(std::string_view piece) {
  std::size_t start = 0;
  while (start < piece.size() && piece[start] == '=') ++start;
  const std::string_view rest = After(piece, start);
  const std::size_t eq = rest.find('=');
  if (eq == std::string_view::npos) return {rest, {}};
  std::string_view value = After(rest, eq + 1);
  if (!value.empty() && value.back() == '\n') value.remove_suffix(1);
  return {Head(rest, eq), value};
}

static_assert(SplitLine("A=1\n").key == "A" && SplitLine("A=1\n").value == "1");
static_assert(SplitLine("=x\n").key == "x\n" && SplitLine("=x\n").value.empty());
static_assert(SplitLine("URL=a=b").value == "a=b");

// Keys and values are zero-terminated texts, so a piece ends at its first
// zero byte, if it holds one.
inline std::string_view TextPart(std::string_view piece) {
  return {piece.data(), strnlen(piece.data(), piece.size())};
}

}  // namespace om::web
