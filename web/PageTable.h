// The keyword tables of one page output (OmPrintHTML, OmPrintVarHTML). The
// list these calls read never leaves them, so each file is read whole into
// one block and its entries are views into it, indexed by key: the answers
// are those of the list (the entry read last wins).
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

  // Reads one key/value file behind those read before (two at most): 0, or
  // -1 with the list reader's message when it cannot be opened or memory is
  // short.
  int Read(const char *path);
  // Builds the index; without memory for it Find walks the entries.
  void Index();
  // The value of the entry read last with this key; false when none has it.
  bool Find(std::string_view key, std::string_view &value) const;

 private:
  struct Entry {
    const char *key;
    const char *value;
    std::uint32_t key_length;
    std::uint32_t value_length;
    std::uint32_t hash;
  };
  static constexpr int kMaxTexts = 2;

  bool Add(std::string_view key, std::string_view value);

  char *texts_[kMaxTexts] = {};  // the files' blocks, which the entries view
  int text_count_ = 0;
  Entry *entries_ = nullptr;
  std::size_t count_ = 0;
  std::size_t capacity_ = 0;
  std::uint32_t *slots_ = nullptr;  // entry index + 1; 0 is empty
  std::size_t mask_ = 0;
};

}  // namespace om::web
