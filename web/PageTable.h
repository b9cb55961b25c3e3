// The keyword tables of one page output (OmPrintHTML, OmPrintVarHTML). The
// list these calls read never leaves them, so its entries are kept in a few
// large blocks instead of three heap blocks each, and indexed by key: the
// answers are those of the list (the entry read last wins).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace om::web {

class PageTable {
 public:
  PageTable() = default;
  PageTable(const PageTable &) = delete;
  PageTable &operator=(const PageTable &) = delete;
  ~PageTable();

  // Reads one key/value file behind those read before: 0, or -1 with the
  // list reader's message when it cannot be opened or memory is short.
  int Read(const char *path);
  // Builds the index; without memory for it Find walks the entries.
  void Index();
  // The value of the entry read last with this key, or nullptr.
  const char *Find(std::string_view key) const;

 private:
  struct Entry {
    const char *key;  // zero-terminated copies in the blocks
    const char *value;
    std::uint32_t key_length;
    std::uint32_t hash;
  };
  struct Block;

  char *Store(std::string_view text);
  bool Add(std::string_view key, std::string_view value);

  Block *blocks_ = nullptr;  // newest first
  Entry *entries_ = nullptr;
  std::size_t count_ = 0;
  std::size_t capacity_ = 0;
  std::uint32_t *slots_ = nullptr;  // entry index + 1; 0 is empty
  std::size_t mask_ = 0;
};

}  // namespace om::web
