// A transient index of a key/value list for one template output, so that
// a page with many keywords does not walk the whole list for each of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "OmCgi.h"
#include "web/ProbeTable.h"

namespace om::web {

class KeyIndex {
 public:
  explicit KeyIndex(OmNode *list) : list_(list) {}
  KeyIndex(const KeyIndex &) = delete;
  KeyIndex &operator=(const KeyIndex &) = delete;

  // Builds the table; false when memory is short, and Find then walks the
  // list instead, with the same answers.
  bool Build();
  // The first entry of the list whose key equals `key` byte for byte.
  const OmNode *Find(std::string_view key) const;

 private:
  struct Slot {
    const OmNode *node;  // nullptr: empty slot
    std::uint32_t hash;
    std::size_t length;
    bool empty() const { return node == nullptr; }
  };

  static bool Matches(const Slot &slot, std::uint32_t hash, std::string_view key);
  const OmNode *Walk(std::string_view key) const;

  OmNode *list_;
  ProbeTable<Slot> table_;
};

}  // namespace om::web
