/*
 * Loads up to two key/value files and answers lookups by key, the entry read last winning. Read
 * takes a file whole into one heap block, and Add records its lines as pointers into that block,
 * so what Find returns is valid only while the table lives. Index must follow the last Read, since
 * entries added later would not be in the hash table. Without that table, Find compares keys from
 * the last entry back.
 */
#include "web/PageTable.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

#include "common/PrintError.h"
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
}

// Doubles a full array, from 64 when there is none. On failure the old array stays in place for
// the destructor to free.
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
  switch (whole.Read(file.get(), st)) {
    case Held::kWhole: break;
    case Held::kNoMemory: PrintError("malloc"); return -1;
    case Held::kFailed: ReportReadError(path); return -1;
  }
  // The view and the zero flag are taken before release(), which empties `whole` but leaves the
  // block where it is.
  const std::string_view text = whole.text();
  const bool cut = whole.has_zero();
  Entries &to = files_[file_count_++];
  to.text = whole.release();
  // Room for lines of 32 bytes on average, so the array seldom grows.
  const std::size_t guess = text.size() / 32 + 16;
  if (guess <= UINT32_MAX / 4 && guess <= SIZE_MAX / sizeof(Entry)) {
    // Failure here is no error: capacity stays 0 and Add allocates on the first line. A 3200-byte
    // text gets room for 116 entries.
    if ((to.entries = static_cast<Entry *>(om::platform::Malloc(guess * sizeof(Entry)))) != nullptr) to.capacity = guess;
  }
  TextPieces pieces(text);
  const Walk walk = ForEachLine(pieces, cut, [&](const Line &line) {
    if (!Add(to, line.key, line.value)) return false;
    ++count_;
    return true;
  });
  // Pieces held in memory cannot fail to read, so only a failed Add ends the walk early.
  if (walk != Walk::kDone) {
    errno = ENOMEM;
    PrintError("malloc");
    return -1;
  }
  return 0;
}

void PageTable::Index() {
  if (!table_.Reserve(count_)) return;
  // From the entry read last, so that it is the one a key finds.
  for (std::size_t n = count_; n-- > 0;) {
    const Entry &e = At(n);
    const std::string_view key(e.key, e.key_length);
    Slot &slot = table_.Place(e.hash, [&](const Slot &s) { return Same(s, e.hash, key); });
    // A filled slot already holds a later entry with this key. With duplicates at 2 and 5, the
    // slot keeps 6 (5 + 1) and entry 2 is passed over.
    if (slot.empty()) slot.entry = static_cast<std::uint32_t>(n + 1);
  }
}

bool PageTable::Find(std::string_view key, std::string_view &value) const {
  if (!table_.built()) {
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
  // The entry is kept as it is matched, not looked up a second time.
  const Entry *hit = nullptr;
  table_.Find(h, [&](const Slot &s) {
    const Entry &e = At(s.entry - 1);
    // Comparing hashes first spares most key comparisons.
    if (e.hash != h || std::string_view(e.key, e.key_length) != key) return false;
    hit = &e;
    return true;
  });
  if (hit == nullptr) return false;
  value = std::string_view(hit->value, hit->value_length);
  return true;
}

}  // namespace om::web
