// How many session slots are in use, and how many of them by one client
// address: what a login page needs to keep a slot for the administrator
// and to stop one client from taking them all.
#include <fcntl.h>

#include "OmCgi.h"
#include "session/SessionRecord.h"
#include "session/SessionSlots.h"

using namespace om::session;

extern "C" int OmSessionSlotsInUse(const char *address, int *from_address) {
  int taken = 0, mine = 0;
  const uid_t owner = om::platform::GetEUid();
  for (int n = 1; n <= kSlotCount; ++n) {
    // A count, not a judgement: no lock, and a file being written or one
    // that cannot be read counts as taken.
    Slot slot;
    const SlotState state = ReadSlot(n, O_RDONLY, slot, owner, F_UNLCK);
    if (state == SlotState::kNone) continue;
    ++taken;
    if (state == SlotState::kRead && address != nullptr && ItemEquals(slot.record, kAddress, address)) ++mine;
  }
  if (from_address != nullptr) *from_address = mine;
  return taken;
}
