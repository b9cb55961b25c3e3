#include "web/KeyIndex.h"

#include <cstdlib>
#include <cstring>

#include "web/KeyHash.h"
#include "platform/Platform.h"

namespace om::web {
namespace {

bool SameKey(const OmNode *node, std::string_view key) {
  return std::strlen(node->key) == key.size() && std::memcmp(node->key, key.data(), key.size()) == 0;
}

}  // namespace

bool KeyIndex::Matches(const Slot &slot, std::uint32_t hash, std::string_view key) {
  return slot.hash == hash && slot.length == key.size() &&
         std::memcmp(slot.node->key, key.data(), key.size()) == 0;
}

KeyIndex::~KeyIndex() { std::free(slots_); }

bool KeyIndex::Build() {
  std::size_t count = 0;
  for (const OmNode *n = list_; n != nullptr; n = n->next) ++count;
  // At most half full, so probes stay short.
  std::size_t capacity = 16;
  while (capacity < count * 2) {
    if (capacity > SIZE_MAX / 2 / sizeof(Slot)) return false;
    capacity *= 2;
  }
  slots_ = static_cast<Slot *>(om::platform::Calloc(capacity, sizeof(Slot)));
  if (slots_ == nullptr) return false;
  mask_ = capacity - 1;
  for (const OmNode *n = list_; n != nullptr; n = n->next) {
    if (n->key == nullptr) continue;
    const std::string_view key(n->key);
    const std::uint32_t h = KeyHash(key);
    std::size_t i = static_cast<std::size_t>(h) & mask_;
    // The list's first entry of a key wins: later ones are not stored.
    while (slots_[i].node != nullptr && !Matches(slots_[i], h, key)) i = (i + 1) & mask_;
    if (slots_[i].node == nullptr) slots_[i] = {n, h, key.size()};
  }
  return true;
}

const OmNode *KeyIndex::Find(std::string_view key) const {
  if (slots_ == nullptr) return Walk(key);
  const std::uint32_t h = KeyHash(key);
  for (std::size_t i = static_cast<std::size_t>(h) & mask_; slots_[i].node != nullptr; i = (i + 1) & mask_) {
    if (Matches(slots_[i], h, key)) return slots_[i].node;
  }
  return nullptr;
}

const OmNode *KeyIndex::Walk(std::string_view key) const {
  for (const OmNode *n = list_; n != nullptr; n = n->next) {
    if (n->key != nullptr && SameKey(n, key)) return n;
  }
  return nullptr;
}

}  // namespace om::web
