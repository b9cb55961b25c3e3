// The 16 slot files under /var/log: a slot is taken while its file exists
// and is claimed by exclusive creation, the one exclusion between logins.
//
// A slot file is never seen without a whole record: a login gives the
// file its name only once the record is in it (where the file system can
// make unnamed files), and a refresh rewrites the record in place under
// the file's write lock, which a judge's read lock excludes. Names are
// given and taken away only under the lock of the slot names, so a removal
// never meets a login that came after its judgement. The whole protocol,
// with who waits for whom: session/slot-protocol.md.
#pragma once

#include <span>
#include <sys/stat.h>
#include <sys/types.h>

#include "platform/Fd.h"
#include "platform/Platform.h"
#include "session/SessionRecord.h"
#include "session/SlotLocks.h"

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
  dev_t dev = 0;
  ino_t ino = 0;
  short lock = F_UNLCK;  // the lock held on it
  Record record;
};

// Drops the lock of the slot, if it holds one.
bool UnlockSlot(Slot &slot);

// What a look at a slot found.
enum class SlotState {
  kRead,        // a slot file of the library's own, its record read
  kNone,        // no file, or one that is not the library's own (OwnFile),
                // which is never locked or trusted and counts as no slot
  kUnreadable,  // a file is there and could not be read (errno set): the
                // slot is neither free nor anybody's match
};

// Opens the slot with `flags` (never through a symbolic link) and reads
// its first 80 bytes, first taking the lock `lock` (F_RDLCK, F_WRLCK) or
// none (F_UNLCK). `owner` is the effective user (OwnFile).
SlotState ReadSlot(int slot, int flags, Slot &out, uid_t owner, short lock);

// Takes the lock `type` on a slot read without it (dropping a read lock
// first) and reads the record again. kNone when the file has been removed
// meanwhile; the lock stays taken while the slot is open.
//
// A refresh rewrites a record with the same items but the stamp, so a read
// without the lock can be torn only in the stamp's digits, or be cut
// short: a record whose id is there and is not the caller's may be set
// aside unlocked, anything judged further is read again here.
SlotState SettleSlot(Slot &slot, short type);

// The time of day in seconds; false (errno set) when the clock cannot be
// read, which judges nothing and stamps nothing.
inline bool ClockNow(long long &now) {
  const time_t t = platform::Now();
  now = static_cast<long long>(t);
  return t != static_cast<time_t>(-1);
}

// Whether the slot's session has expired under `limit`: by its stamp when
// the record is whole, else by the time since its file last changed, so
// that a record being written or damaged is not taken for an old one.
bool SlotExpired(const Slot &slot, long long now, long long limit);

// Rewrites the record of a slot opened for writing and settled under its
// write lock (SettleSlot(slot, F_WRLCK)); `durable` waits until it is on
// storage, the lock still held. False (errno set) when it cannot be
// written or flushed; the old record is then put back, as far as the file
// takes it. The slot is closed either way.
bool RewriteSlot(Slot &slot, std::span<const char> record, bool durable);

// What a removal did.
enum class Removal {
  kRemoved,  // this call unlinked the slot file
  kGone,     // another removal got there first
  kKept,     // read again, the record no longer meets the rule: kept, and
             // the slot holds it under its write lock
  kFailed,   // a lock or a call failed (errno set); nothing removed
};

// Removes the slot file if, under the lock of the slot names and the
// slot's write lock, `still(slot)` holds for its record read again and the
// path still names the file that was read. `names` is the caller's lock of
// the slot names when it holds it (the slot then needs no second look: its
// read lock has kept the record since the read); nullptr otherwise, and
// the slot's lock is then dropped while the names lock is waited for, so
// that no process ever waits for the names while it holds a slot.
template <typename Still>
Removal RemoveSlotIf(Slot &slot, const NamesLock *names, Still &&still);

// Gives `record` the first free slot: its number, 0 when every slot is
// taken, -1 (errno set) when the record cannot be written. The caller
// holds the lock of the slot names.
int ClaimSlot(std::span<const char> record, const NamesLock &names);

// The step of RemoveSlotIf after the locks: unlinks the slot file when
// its path still names it.
Removal UnlinkSlot(const Slot &slot);

template <typename Still>
Removal RemoveSlotIf(Slot &slot, const NamesLock *names, Still &&still) {
  if (names != nullptr) return still(slot) ? UnlinkSlot(slot) : Removal::kKept;
  if (!UnlockSlot(slot)) return Removal::kFailed;
  const NamesLock own;
  if (!own.held()) return Removal::kFailed;
  switch (SettleSlot(slot, F_WRLCK)) {
    case SlotState::kRead: break;
    case SlotState::kNone: return Removal::kGone;
    case SlotState::kUnreadable: return Removal::kFailed;
  }
  return still(slot) ? UnlinkSlot(slot) : Removal::kKept;
}

}  // namespace om::session
