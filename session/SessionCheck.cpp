// The later requests of a login: the check with its refresh, the logout
// and the removal of expired sessions.
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <iterator>
#include <string_view>

#include "OmCgi.h"
#include "platform/Platform.h"
#include "session/SessionId.h"
#include "session/SessionRecord.h"
#include "session/SessionSettings.h"
#include "session/SessionSlots.h"

namespace om::session {
namespace {

// A stored id that is not a whole id matches nothing, not even the same
// text: a query string that ends in "&" gives the empty id. Compared with
// `sid` first, which sets most slots aside at once.
bool IsCallers(std::string_view id, const Record &record, const char *sid, const char *address) {
  return id == std::string_view(sid) && ValidId(id) && ItemEquals(record, kAddress, address);
}

bool Matches(const Record &record, const char *sid, const char *address) {
  const auto id = ItemOf(record, kId);
  return id && IsCallers(*id, record, sid, address);
}

// Read without the slot's lock: a record whose id is there and that is not
// the caller's session is another session's, since a refresh rewrites
// only the stamp. Anything else is read again under the lock.
bool OtherSession(const Record &record, const char *sid, const char *address) {
  const auto id = ItemOf(record, kId);
  return id && !IsCallers(*id, record, sid, address);
}

void ReleaseSupervisor() {
  if (omget_wms_supervisor() == 255) omset_wms_supervisor(-1);
}

}  // namespace
}  // namespace om::session

extern "C" {

OMCGI_API int start_session(const char *sid) {
  using namespace om::session;
  Settings settings;
  // Limits that cannot be known judge nothing: no session is refreshed or
  // removed on a guess.
  if (settings.Unreadable()) return -1;
  // Every role's limit, in the table's order, before any slot is read.
  long long limits[std::size(om::kRoles)];
  for (std::size_t i = 0; i < std::size(om::kRoles); ++i)
    limits[i] = om::kRoles[i].time_limit != nullptr ? settings.LimitOf(om::kRoles[i].time_limit) : 0;
  const char *address = om::platform::GetEnv("REMOTE_ADDR");
  if (sid == nullptr || address == nullptr) return -1;
  const uid_t owner = om::platform::GetEUid();

  // A slot that cannot be read may be the caller's: its errno is what the
  // caller learns when no other slot matches.
  int unjudged = 0;
  for (int slot = 1; slot <= kSlotCount; ++slot) {
    // Opened for writing as well: the refresh goes to this very file. The
    // slots of other sessions are set aside without taking their locks;
    // the caller's is judged and refreshed under its write lock.
    Slot found;
    SlotState state = ReadSlot(slot, O_RDWR, found, owner, F_UNLCK);
    if (state == SlotState::kRead && !OtherSession(found.record, sid, address))
      state = SettleSlot(found, F_WRLCK);
    else if (state == SlotState::kRead)
      continue;
    if (state == SlotState::kUnreadable) unjudged = errno;
    if (state != SlotState::kRead || !Matches(found.record, sid, address)) continue;
    long long now = 0;
    if (!ClockNow(now)) return -1;
    const auto limit_of = [&](const Record &record) {
      const auto role = ItemOf(record, kRole);
      const om::Role *known = om::FindRole(role ? *role : std::string_view());
      return known != nullptr ? limits[known - om::kRoles] : 0;
    };
    if (SlotExpired(found, now, limit_of(found.record))) {
      const auto still = [&](const Slot &s) {
        return Matches(s.record, sid, address) && SlotExpired(s, now, limit_of(s.record));
      };
      switch (RemoveSlotIf(found, nullptr, still)) {
        case Removal::kRemoved:
          ReleaseSupervisor();
          return 0;
        case Removal::kGone:
          continue;  // removed by another first: the caller is not here
        case Removal::kFailed:
          return -1;
        case Removal::kKept:
          // Refreshed by a login meanwhile: judged again as it is now.
          if (!Matches(found.record, sid, address)) return -1;
          break;
      }
    }
    const Record &record = found.record;
    const auto role = ItemOf(record, kRole);
    const auto user = ItemOf(record, kUser);
    const auto id = ItemOf(record, kId);
    const om::Role *known = om::FindRole(role ? *role : std::string_view());
    char fresh[kRecordMax];
    const std::size_t length =
        role && user && id ? FormatRecord({*role, *user, address, now, *id}, fresh) : 0;
    // A session whose refresh cannot be written would expire behind the
    // caller's back: the check fails, and the record stays as it was.
    if (length == 0 || !RewriteSlot(found, std::span<const char>(fresh, length), false)) return -1;
    return known != nullptr ? known->code : -1;
  }
  if (unjudged != 0) errno = unjudged;
  return -1;
}

OMCGI_API int kill_session(const char *sid) {
  using namespace om::session;
  const char *address = om::platform::GetEnv("REMOTE_ADDR");
  // Without the caller's address no session can be told apart: that is no
  // "none matched", which would tell the page that the user is out.
  if (sid == nullptr || address == nullptr) {
    errno = EINVAL;
    return -1;
  }
  const uid_t owner = om::platform::GetEUid();
  // A slot that cannot be read may hold the caller's session: without it
  // "none matched" would tell the page that the user is out.
  int unjudged = 0;
  for (int slot = 1; slot <= kSlotCount; ++slot) {
    Slot found;
    const SlotState state = ReadSlot(slot, O_RDWR, found, owner, F_UNLCK);
    if (state == SlotState::kUnreadable) unjudged = errno;
    if (state != SlotState::kRead || OtherSession(found.record, sid, address)) continue;
    // Read again under the locks before anything is removed.
    switch (RemoveSlotIf(found, nullptr, [&](const Slot &s) { return Matches(s.record, sid, address); })) {
      case Removal::kRemoved:
        return slot;
      case Removal::kGone:  // another logout or removal came first
      case Removal::kKept:
        continue;
      case Removal::kFailed:
        // A session that could not be deleted is still logged in.
        return -1;
    }
  }
  if (unjudged != 0) {
    errno = unjudged;
    return -1;
  }
  return 0;
}

OMCGI_API int clean_session_file(void) {
  using namespace om::session;
  Settings settings;
  if (settings.Unreadable()) return -1;
  const long long limit = settings.LimitOf(om::kAdminRole.time_limit);
  const uid_t owner = om::platform::GetEUid();
  // Each slot is judged on its own: one that cannot be judged or removed
  // fails the call (with its errno) and the others are still cleaned.
  int failed = 0;
  for (int slot = 1; slot <= kSlotCount; ++slot) {
    // Read without the slot's lock: a refresh rewrites only the stamp, and
    // one caught half written makes the stamp look young or the record not
    // whole. Whatever looks expired is judged again under the locks.
    Slot found;
    const SlotState state = ReadSlot(slot, O_RDWR, found, owner, F_UNLCK);
    if (state == SlotState::kUnreadable && failed == 0) failed = errno;
    if (state != SlotState::kRead) continue;
    long long now = 0;
    if (!ClockNow(now)) {
      if (failed == 0) failed = errno;
      continue;
    }
    if (!SlotExpired(found, now, limit)) continue;
    const auto still = [&](const Slot &s) { return SlotExpired(s, now, limit); };
    if (RemoveSlotIf(found, nullptr, still) == Removal::kFailed && failed == 0) failed = errno;
  }
  if (failed == 0) return 0;
  errno = failed;
  return -1;
}

}  // extern "C"
