// The key/value file format as documented, written plainly: the harnesses
// compare the library's reader and template writer against it.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace omfuzz {

// The pieces fgets() with a 1024-byte buffer cuts a file into.
inline std::vector<std::string_view> FilePieces(std::string_view file) {
  std::vector<std::string_view> out;
  while (!file.empty()) {
    size_t n = 0;
    while (n < file.size() && n < 1023) {
      if (file[n++] == '\n') break;
    }
    out.push_back(file.substr(0, n));
    file.remove_prefix(n);
  }
  return out;
}

// Entries in file order (the library's list holds them reversed). A piece
// is a C text for the reader, so it ends at its first zero byte.
inline std::vector<std::pair<std::string, std::string>> Entries(std::string_view file) {
  std::vector<std::pair<std::string, std::string>> out;
  for (std::string_view piece : FilePieces(file)) {
    piece = piece.substr(0, piece.find('\0'));
    const size_t first = piece.find_first_not_of(" \t");
    if (first != std::string_view::npos && piece[first] == '#') continue;
    size_t start = piece.find_first_not_of('=');
    if (start == std::string_view::npos) start = piece.size();
    const std::string_view rest = piece.substr(start);
    const size_t eq = rest.find('=');
    if (eq == std::string_view::npos) {
      out.emplace_back(std::string(rest), "");
      continue;
    }
    std::string_view value = rest.substr(eq + 1);
    if (!value.empty() && value.back() == '\n') value.remove_suffix(1);
    out.emplace_back(std::string(rest.substr(0, eq)), std::string(value));
  }
  return out;
}

}  // namespace omfuzz
