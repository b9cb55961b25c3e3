// The record of a slot file: five items, each ended by NUL and line feed,
// of which readers hold the first 80 bytes. Every look at an item stays
// inside the bytes actually read.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "OmCgi.h"

namespace om::session {

inline constexpr std::size_t kRecordMax = OM_SESSION_RECORD_MAX;
inline constexpr std::size_t kIdLength = OM_SESSION_ID_LEN;
inline constexpr std::size_t kStampWidth = 10;

enum Item { kRole = 0, kUser = 1, kAddress = 2, kStamp = 3, kId = 4 };

// The first bytes of a slot file as read.
struct Record {
  char bytes[kRecordMax];
  std::size_t size = 0;
};

// Offset of item n within the first `size` bytes, or -1.
int ItemOffset(std::span<const char> bytes, int n);

// Item n without its terminator, or nothing when the record is cut short
// before the item's terminating NUL.
std::optional<std::string_view> ItemOf(const Record &record, int n);

// A missing item equals no text.
bool ItemEquals(const Record &record, int n, const char *text);

// The stamp read as a base-10 number; 0 when missing or not a number.
long long StampOf(const Record &record);

// All five items are there and the stamp is a number: a record that a
// login or refresh finished writing, as far as its bytes can tell.
bool Whole(const Record &record);

// True when more than `limit` seconds have passed from `then` to `now`.
bool Elapsed(long long then, long long now, long long limit);

// True when more than `limit` seconds have passed since the stamp.
bool Expired(const Record &record, long long now, long long limit);

// The items of a record to be written.
struct Fields {
  std::string_view role, user, address;
  long long stamp;
  std::string_view id;
};

// The length of the record of `f` (its stamp formatted "%10d").
std::size_t RecordLength(const Fields &f);

// Formats the record into `out`; its length, or 0 when it would not fit
// in `out` or in the 80 bytes that a reader holds.
std::size_t FormatRecord(const Fields &f, std::span<char> out);

}  // namespace om::session
