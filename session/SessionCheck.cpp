// The later requests of a login: the check with its refresh, the logout
// and the removal of expired sessions.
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
  // Every role's limit, in the table's order, before any slot is read.
  long long limits[std::size(om::kRoles)];
  for (std::size_t i = 0; i < std::size(om::kRoles); ++i)
    limits[i] = om::kRoles[i].time_limit != nullptr ? settings.LimitOf(om::kRoles[i].time_limit) : 0;
  const char *address = om::platform::GetEnv("REMOTE_ADDR");
  if (sid == nullptr || address == nullptr) return -1;

  for (int slot = 1; slot <= kSlotCount; ++slot) {
    // Opened for writing as well: the refresh goes to this very file. The
    // slots of other sessions are set aside without taking their locks.
    Slot found;
    if (!ReadSlot(slot, O_RDWR, found, false)) continue;
    if (OtherSession(found.record, sid, address) || !SettleSlot(found)) continue;
    const long long now = om::platform::Now();
    const Record &record = found.record;
    if (!Matches(record, sid, address)) continue;

    const auto role = ItemOf(record, kRole);
    const std::string_view name = role ? *role : std::string_view();
    const om::Role *known = om::FindRole(name);
    const long long limit = known != nullptr ? limits[known - om::kRoles] : 0;
    if (SlotExpired(found, now, limit)) {
      ReleaseSupervisor();
      RemoveSlot(found);
      return 0;
    }
    const auto user = ItemOf(record, kUser);
    const auto id = ItemOf(record, kId);
    char fresh[kRecordMax];
    const std::size_t length =
        role && user && id ? FormatRecord({*role, *user, address, now, *id}, fresh) : 0;
    // A session whose refresh cannot be written would expire behind the
    // caller's back: the check fails, and the record stays as it was.
    if (length == 0 || !RewriteSlot(found, std::span<const char>(fresh, length), false)) return -1;
    return known != nullptr ? known->code : -1;
  }
  return -1;
}

OMCGI_API int kill_session(const char *sid) {
  using namespace om::session;
  const char *address = om::platform::GetEnv("REMOTE_ADDR");
  if (sid == nullptr || address == nullptr) return 0;
  for (int slot = 1; slot <= kSlotCount; ++slot) {
    Slot found;
    if (!ReadSlot(slot, O_RDONLY, found, false)) continue;
    if (OtherSession(found.record, sid, address) || !SettleSlot(found) || !Matches(found.record, sid, address)) continue;
    // A session that could not be deleted is still logged in.
    return RemoveSlot(found) ? slot : 0;
  }
  return 0;
}

OMCGI_API int clean_session_file(void) {
  using namespace om::session;
  const long long limit = Settings().LimitOf(om::kAdminRole.time_limit);
  for (int slot = 1; slot <= kSlotCount; ++slot) {
    Slot found;
    if (!ReadSlot(slot, O_RDWR, found)) continue;
    if (SlotExpired(found, om::platform::Now(), limit)) RemoveSlot(found);
  }
  return 0;
}

}  // extern "C"
