#include "web/PageTable.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/Fd.h"
#include "web/KeyHash.h"
#include "web/KeyValueLine.h"
#include "web/PieceReader.h"

namespace om::web {
namespace {

constexpr std::size_t kBlockData = 16384 - 64;

}  // namespace

struct PageTable::Block {
  Block *next;
  std::size_t used;
  std::size_t size;
  char data[1];  // `size` bytes in the allocation
};

PageTable::~PageTable() {
  while (blocks_ != nullptr) std::free(std::exchange(blocks_, blocks_->next));
  std::free(entries_);
  std::free(slots_);
}

char *PageTable::Store(std::string_view text) {
  const std::size_t need = text.size() + 1;
  if (blocks_ == nullptr || blocks_->size - blocks_->used < need) {
    const std::size_t size = need > kBlockData ? need : kBlockData;
    auto *block = static_cast<Block *>(std::malloc(offsetof(Block, data) + size));
    if (block == nullptr) return nullptr;
    *block = {blocks_, 0, size, {}};
    blocks_ = block;
  }
  char *copy = blocks_->data + blocks_->used;
  if (!text.empty()) std::memcpy(copy, text.data(), text.size());
  copy[text.size()] = '\0';
  blocks_->used += need;
  return copy;
}

bool PageTable::Add(std::string_view key, std::string_view value) {
  if (count_ == capacity_) {
    const std::size_t capacity = capacity_ == 0 ? 256 : capacity_ * 2;
    // Slot numbers are 32-bit.
    if (capacity > UINT32_MAX / 2 || capacity > SIZE_MAX / sizeof(Entry)) return false;
    auto *grown = static_cast<Entry *>(std::realloc(entries_, capacity * sizeof(Entry)));
    if (grown == nullptr) return false;
    entries_ = grown;
    capacity_ = capacity;
  }
  const char *k = Store(key);
  const char *v = k != nullptr ? Store(value) : nullptr;
  if (v == nullptr) return false;
  entries_[count_++] = {k, v, static_cast<std::uint32_t>(key.size()), KeyHash(key)};
  return true;
}

int PageTable::Read(const char *path) {
  Fd file(OpenTextFile(path));
  if (!file.ok()) {
    std::fprintf(stderr, "No such file or directory. (%s)\n", path);
    return -1;
  }
  PieceReader reader(file.get());
  for (std::string_view piece; reader.Next(piece);) {
    piece = TextPart(piece);
    if (IsComment(piece)) continue;
    const Line line = SplitLine(piece);
    if (!Add(line.key, line.value)) {
      std::perror("malloc");
      return -1;
    }
  }
  return 0;
}

void PageTable::Index() {
  // At most half full, so probes stay short.
  std::size_t capacity = 16;
  while (capacity < count_ * 2) capacity *= 2;
  slots_ = static_cast<std::uint32_t *>(std::calloc(capacity, sizeof *slots_));
  if (slots_ == nullptr) return;
  mask_ = capacity - 1;
  // From the entry read last, so that it is the one a key finds.
  for (std::size_t n = count_; n-- > 0;) {
    const Entry &e = entries_[n];
    const std::string_view key(e.key, e.key_length);
    std::size_t i = e.hash & mask_;
    for (; slots_[i] != 0; i = (i + 1) & mask_) {
      const Entry &o = entries_[slots_[i] - 1];
      if (o.hash == e.hash && std::string_view(o.key, o.key_length) == key) break;
    }
    if (slots_[i] == 0) slots_[i] = static_cast<std::uint32_t>(n + 1);
  }
}

const char *PageTable::Find(std::string_view key) const {
  const std::uint32_t h = KeyHash(key);
  if (slots_ == nullptr) {
    for (std::size_t n = count_; n-- > 0;) {
      if (std::string_view(entries_[n].key, entries_[n].key_length) == key) return entries_[n].value;
    }
    return nullptr;
  }
  for (std::size_t i = h & mask_; slots_[i] != 0; i = (i + 1) & mask_) {
    const Entry &e = entries_[slots_[i] - 1];
    if (e.hash == h && std::string_view(e.key, e.key_length) == key) return e.value;
  }
  return nullptr;
}

}  // namespace om::web
