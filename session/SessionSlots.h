// The 16 slot files under /var/log: a slot is taken while its file exists
// and is claimed by exclusive creation, the one exclusion between logins.
//
// A slot file is never seen without a whole record: a login gives the
// file its name only once the record is in it (where the file system can
// make unnamed files), and a refresh rewrites the record in place under a
// record lock that a reader holds for the read it judges. A refresh that
// fails puts the old bytes back.
#pragma once

#include <span>
#include <sys/stat.h>

#include "platform/Fd.h"
#include "session/SessionRecord.h"

namespace om::session {

inline constexpr int kSlotCount = OM_SESSION_SLOTS;

// "/var/log/session01" .. "/var/log/session16".
struct SlotPath {
  char text[19];
};
constexpr SlotPath SlotPathOf(int slot) {
  SlotPath p{"/var/log/session00"};
  p.text[16] = static_cast<char>('0' + slot / 10);
  p.text[17] = static_cast<char>('0' + slot % 10);
  return p;
}

// A slot file as read: still open, so that a refresh writes the very file
// that was judged, and never one that a new login put at the same path.
struct Slot {
  int number = 0;
  Fd fd;
  Record record;
};

// Opens the slot with `flags` (never through a symbolic link, a regular
// file only) and reads its first 80 bytes, under the read lock unless
// `locked` is false. False when it cannot be opened or read: an empty slot.
bool ReadSlot(int slot, int flags, Slot &out, bool locked = true);

// Takes the read lock on a slot read without it and reads the record
// again. A refresh rewrites a record with the same items but the stamp,
// so a read without the lock can be torn only in the stamp's digits, or be
// cut short: a record whose id is there and is not the caller's may be set
// aside unlocked, anything judged further is read again here.
bool SettleSlot(Slot &slot);

// Whether the slot's session has expired under `limit`: by its stamp when
// the record is whole, else by the time since its file last changed, so
// that a record being written or damaged is not taken for an old one.
bool SlotExpired(const Slot &slot, long long now, long long limit);

// Rewrites the record of a slot opened for writing; `durable` waits until
// it is on storage. False (errno set) when it cannot be written; the old
// record is then left as it was.
bool RewriteSlot(Slot &slot, std::span<const char> record, bool durable);

// Deletes the slot file if its path still names the file that was read;
// true also when it is gone already.
bool RemoveSlot(const Slot &slot);

// Gives `record` the first free slot: its number, 0 when every slot is
// taken, -1 (errno set) when the record cannot be written.
int ClaimSlot(std::span<const char> record);

}  // namespace om::session
