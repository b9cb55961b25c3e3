// The keyword tables of one page output (OmPrintHTML, OmPrintVarHTML). The
// list these calls read never leaves them, so each file is read whole into
// one block and its entries are views into it, indexed by key: the answers
// are those of the list (the entry read last wins).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "web/ProbeTable.h"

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

  // One array of entries per file, each sized from its file: no array is
  // copied to grow when the next file comes.
  struct Entries {
    char *text = nullptr;  // the file's block, which the entries view
    Entry *entries = nullptr;
    std::size_t count = 0;
    std::size_t capacity = 0;
  };

  static bool Add(Entries &to, std::string_view key, std::string_view value);
  // Entry n of all files in reading order.
  const Entry &At(std::size_t n) const {
    return n < files_[0].count ? files_[0].entries[n] : files_[1].entries[n - files_[0].count];
  }

  Entries files_[kMaxTexts];
  int file_count_ = 0;
  std::size_t count_ = 0;  // of all files
  struct Slot {
    std::uint32_t entry;  // entry index + 1; 0 is empty
    bool empty() const { return entry == 0; }
  };
  bool Same(const Slot &slot, std::uint32_t hash, std::string_view key) const {
    const Entry &e = At(slot.entry - 1);
    return e.hash == hash && std::string_view(e.key, e.key_length) == key;
  }
  ProbeTable<Slot> table_;
};

}  // namespace om::web
