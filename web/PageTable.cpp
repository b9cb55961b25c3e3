#include "web/PageTable.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

#include "platform/Fd.h"
#include "web/KeyHash.h"
#include "web/KeyValueLine.h"
#include "web/PieceReader.h"

namespace om::web {

PageTable::~PageTable() {
  for (Entries &f : files_) {
    std::free(f.text);
    std::free(f.entries);
  }
  std::free(slots_);
}

bool PageTable::Add(Entries &to, std::string_view key, std::string_view value) {
  if (to.count == to.capacity) {
    const std::size_t capacity = to.capacity == 0 ? 64 : to.capacity * 2;
    // Slot numbers and lengths are 32-bit.
    if (capacity > UINT32_MAX / 4 || capacity > SIZE_MAX / sizeof(Entry)) return false;
    auto *grown = static_cast<Entry *>(om::platform::Realloc(to.entries, capacity * sizeof(Entry)));
    if (grown == nullptr) return false;
    to.entries = grown;
    to.capacity = capacity;
  }
  to.entries[to.count++] = {key.data(), value.data(), static_cast<std::uint32_t>(key.size()),
                            static_cast<std::uint32_t>(value.size()), KeyHash(key)};
  return true;
}

int PageTable::Read(const char *path) {
  struct stat st {};
  Fd file(OpenTextFile(path, st));
  if (!file.ok() || file_count_ == kMaxTexts) {
    std::fprintf(stderr, "No such file or directory. (%s)\n", path);
    return -1;
  }
  WholeText whole;
  if (!whole.Read(file.get(), st)) {
    std::perror("malloc");
    return -1;
  }
  const std::string_view text = whole.text();
  const bool cut = whole.has_zero();
  Entries &to = files_[file_count_++];
  to.text = whole.release();
  // Room for lines of 32 bytes on average, so the array seldom grows.
  const std::size_t guess = text.size() / 32 + 16;
  if (guess <= UINT32_MAX / 4 && guess <= SIZE_MAX / sizeof(Entry)) {
    if ((to.entries = static_cast<Entry *>(om::platform::Malloc(guess * sizeof(Entry)))) != nullptr) to.capacity = guess;
  }
  std::string_view rest = text, piece;
  while (NextPiece(rest, piece)) {
    if (cut) piece = TextPart(piece);
    if (IsComment(piece)) continue;
    const Line line = SplitLine(piece);
    if (!Add(to, line.key, line.value)) {
      std::perror("malloc");
      return -1;
    }
    ++count_;
  }
  return 0;
}

void PageTable::Index() {
  // At most half full, so probes stay short.
  std::size_t capacity = 16;
  while (capacity < count_ * 2) capacity *= 2;
  slots_ = static_cast<std::uint32_t *>(om::platform::Calloc(capacity, sizeof *slots_));
  if (slots_ == nullptr) return;
  mask_ = capacity - 1;
  // From the entry read last, so that it is the one a key finds.
  for (std::size_t n = count_; n-- > 0;) {
    const Entry &e = At(n);
    const std::string_view key(e.key, e.key_length);
    std::size_t i = e.hash & mask_;
    for (; slots_[i] != 0; i = (i + 1) & mask_) {
      const Entry &o = At(slots_[i] - 1);
      if (o.hash == e.hash && std::string_view(o.key, o.key_length) == key) break;
    }
    if (slots_[i] == 0) slots_[i] = static_cast<std::uint32_t>(n + 1);
  }
}

bool PageTable::Find(std::string_view key, std::string_view &value) const {
  if (slots_ == nullptr) {
    for (std::size_t n = count_; n-- > 0;) {
      const Entry &e = At(n);
      if (std::string_view(e.key, e.key_length) == key) {
        value = std::string_view(e.value, e.value_length);
        return true;
      }
    }
    return false;
  }
  const std::uint32_t h = KeyHash(key);
  for (std::size_t i = h & mask_; slots_[i] != 0; i = (i + 1) & mask_) {
    const Entry &e = At(slots_[i] - 1);
    if (e.hash == h && std::string_view(e.key, e.key_length) == key) {
      value = std::string_view(e.value, e.value_length);
      return true;
    }
  }
  return false;
}

}  // namespace om::web
