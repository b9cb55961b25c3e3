// The 16 slot files under /var/log: a slot is taken while its file exists
// and is claimed by exclusive creation, the one exclusion between logins.
#pragma once

#include <span>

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

// Opens the slot with `flags` (never through a symbolic link) and reads
// its first 80 bytes. False when it cannot be opened or read: an empty slot.
bool ReadSlot(int slot, int flags, Record &out);

// Creates the slot file exclusively, owner read and write only.
Fd CreateSlot(int slot);

// Writes the whole record to an open slot file.
bool WriteRecord(int fd, std::span<const char> record);

// Rewrites an existing slot file with `record`; `durable` waits until it is
// on storage. False when it cannot be opened or written.
bool RewriteSlot(int slot, std::span<const char> record, bool durable);

// Deletes the slot file; true also when it was already gone.
bool RemoveSlot(int slot);

}  // namespace om::session
