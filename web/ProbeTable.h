// The open-addressing table behind both keyword lookups of page output
// (KeyIndex over a list, PageTable over its files): linear probing over
// KeyHash, at most half full so that probes stay short. A Slot is empty
// while all zero (the table comes from calloc) and says so by empty().
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/Platform.h"

namespace om::web {

template <typename Slot>
class ProbeTable {
 public:
  ProbeTable() = default;
  ProbeTable(const ProbeTable &) = delete;
  ProbeTable &operator=(const ProbeTable &) = delete;
  ~ProbeTable() { std::free(slots_); }

  // Room for `count` keys; false (the table stays unbuilt) when memory is
  // short or the size would overflow.
  bool Reserve(std::size_t count) {
    std::size_t capacity = 16;
    while (capacity < count * 2) {
      if (capacity > SIZE_MAX / 2 / sizeof(Slot)) return false;
      capacity *= 2;
    }
    slots_ = static_cast<Slot *>(platform::Calloc(capacity, sizeof(Slot)));
    if (slots_ == nullptr) return false;
    mask_ = capacity - 1;
    return true;
  }
  bool built() const { return slots_ != nullptr; }

  // The slot whose key `same(slot)` accepts, or the empty one where that
  // key goes: a key stored once keeps its first entry.
  template <typename Same>
  Slot &Place(std::uint32_t hash, Same &&same) {
    std::size_t i = static_cast<std::size_t>(hash) & mask_;
    while (!slots_[i].empty() && !same(slots_[i])) i = (i + 1) & mask_;
    return slots_[i];
  }

  // The slot whose key `same(slot)` accepts; nullptr when none.
  template <typename Same>
  const Slot *Find(std::uint32_t hash, Same &&same) const {
    for (std::size_t i = static_cast<std::size_t>(hash) & mask_; !slots_[i].empty(); i = (i + 1) & mask_) {
      if (same(slots_[i])) return &slots_[i];
    }
    return nullptr;
  }

 private:
  Slot *slots_ = nullptr;
  std::size_t mask_ = 0;
};

}  // namespace om::web
