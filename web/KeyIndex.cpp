/*
 * Answers key lookups on a linked list, through a hash table once Build has succeeded and by
 * walking the list otherwise. Both ways give the first entry with the key. Slots point at the
 * list's own nodes, so the list must stay alive and unchanged while the index is in use.
 */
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
  // The stored length is compared before the bytes, so memcmp stays inside the node's key.
  return slot.hash == hash && slot.length == key.size() &&
         std::memcmp(slot.node->key, key.data(), key.size()) == 0;
}

bool KeyIndex::Build() {
  std::size_t count = 0;
  // Entries with a null key are counted too, so this is an upper limit of the slots filled.
  for (const OmNode *n = list_; n != nullptr; n = n->next) ++count;
  if (!table_.Reserve(count)) return false;
  for (const OmNode *n = list_; n != nullptr; n = n->next) {
    if (n->key == nullptr) continue;
    const std::string_view key(n->key);
    const std::uint32_t h = KeyHash(key);
    // The list's first entry of a key wins: later ones are not stored.
    Slot &slot = table_.Place(h, [&](const Slot &s) { return Matches(s, h, key); });
    if (slot.empty()) slot = {n, h, key.size()};
  }
  return true;
}

const OmNode *KeyIndex::Find(std::string_view key) const {
  if (!table_.built()) return Walk(key);
  const std::uint32_t h = KeyHash(key);
  const Slot *slot = table_.Find(h, [&](const Slot &s) { return Matches(s, h, key); });
  return slot != nullptr ? slot->node : nullptr;
}

const OmNode *KeyIndex::Walk(std::string_view key) const {
  for (const OmNode *n = list_; n != nullptr; n = n->next) {
    if (n->key != nullptr && SameKey(n, key)) return n;
  }
  return nullptr;
}

}  // namespace om::web
