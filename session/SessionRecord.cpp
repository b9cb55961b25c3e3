/*
 * Writes and reads session records: five text items, each followed by a NUL and a line feed.
 * Readers find an item's start by counting line feeds and its end by the NUL, so both bytes of the
 * separator matter. The checks for wholeness and expiry build on that lookup, and FormatRecord
 * lays the items out in the order it expects.
 */
#include "session/SessionRecord.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace om::session {
namespace {

constexpr char kSeparator[2] = {'\0', '\n'};

std::size_t StampLength(long long stamp) {
  char buf[32];
  const int n = std::snprintf(buf, sizeof buf, "%10lld", stamp);
  return n < 0 ? sizeof buf : static_cast<std::size_t>(n);
}

}  // namespace

int ItemOffset(std::span<const char> bytes, int n) {
  if (n == 0) return 0;
  if (n < 0) return -1;
  int seen = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // In "ab", NUL, line feed, "cd", item 1 starts at offset 4. After the last line feed the
    // result can equal the size, an empty rest in which ItemOf finds no NUL.
    if (bytes[i] == '\n' && ++seen == n) return static_cast<int>(i + 1);
  }
  return -1;
}

std::optional<std::string_view> ItemOf(const Record &record, int n) {
  const std::span<const char> bytes(record.bytes, record.size);
  const int off = ItemOffset(bytes, n);
  if (off < 0) return std::nullopt;
  const auto rest = bytes.subspan(static_cast<std::size_t>(off));
  const void *end = std::memchr(rest.data(), '\0', rest.size());
  if (end == nullptr) return std::nullopt;
  return std::string_view(rest.data(), static_cast<std::size_t>(static_cast<const char *>(end) - rest.data()));
}

bool ItemEquals(const Record &record, int n, const char *text) {
  if (text == nullptr) return false;
  const auto item = ItemOf(record, n);
  return item && *item == std::string_view(text);
}

long long StampOf(const Record &record) {
  const auto item = ItemOf(record, kStamp);
  // A missing stamp counts as time 0, so such a record is normally long expired.
  if (!item) return 0;
  // The item is NUL-terminated inside the record, so strtoll stays in it.
  return std::strtoll(item->data(), nullptr, 10);
}

bool Whole(const Record &record) {
  for (int n = kRole; n <= kId; ++n) {
    if (!ItemOf(record, n)) return false;
  }
  const char *stamp = ItemOf(record, kStamp)->data();
  char *end = nullptr;
  std::strtoll(stamp, &end, 10);
  // No digits leave end at the start, which tells an unreadable stamp from a real 0.
  return end != stamp;
}

bool Elapsed(long long then, long long now, long long limit) {
  long long elapsed = 0;
  // Only a time absurdly far from now overflows: in the past it has long
  // gone by, in the future it has not.
  if (__builtin_sub_overflow(now, then, &elapsed)) return then < 0;
  // Strictly greater: with a limit of 300, a record aged exactly 300 is still live.
  return elapsed > limit;
}

bool Expired(const Record &record, long long now, long long limit) {
  return Elapsed(StampOf(record), now, limit);
}

std::size_t RecordLength(const Fields &f) {
  // The stamp is padded to at least 10 characters, so with 10 separator bytes and a 16-character
  // id, 44 of the 80 bytes remain for role, user and address.
  return f.role.size() + f.user.size() + f.address.size() + StampLength(f.stamp) + f.id.size() +
         5 * sizeof kSeparator;
}

std::size_t FormatRecord(const Fields &f, std::span<char> out) {
  const std::size_t length = RecordLength(f);
  if (length > kRecordMax || length > out.size()) return 0;
  std::size_t at = 0;
  auto put = [&](std::string_view s) {
    std::memcpy(out.data() + at, s.data(), s.size());
    at += s.size();
    std::memcpy(out.data() + at, kSeparator, sizeof kSeparator);
    at += sizeof kSeparator;
  };
  char stamp[32];
  const int n = std::snprintf(stamp, sizeof stamp, "%10lld", f.stamp);
  put(f.role);
  put(f.user);
  put(f.address);
  put(std::string_view(stamp, static_cast<std::size_t>(n)));
  put(f.id);
  return at;
}

}  // namespace om::session

extern "C" OMCGI_API int seek_session_item(int n, const char *record) {
  if (record == nullptr) return -1;
  // The scan may read kRecordMax bytes and does not stop at a NUL, so the caller's buffer must be
  // that long.
  return om::session::ItemOffset(std::span<const char>(record, om::session::kRecordMax), n);
}
