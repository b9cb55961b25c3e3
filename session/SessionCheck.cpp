// The later requests of a login: the check with its refresh, the logout
// and the removal of expired sessions.
#include <cstdlib>
#include <fcntl.h>
#include <string_view>

#include "OmCgi.h"
#include "platform/Platform.h"
#include "session/SessionRecord.h"
#include "session/SessionSettings.h"
#include "session/SessionSlots.h"
#include "web/TextView.h"

namespace om::session {
namespace {

bool Matches(const Record &record, const char *sid, const char *address) {
  return ItemEquals(record, kAddress, address) && ItemEquals(record, kId, sid);
}

void ReleaseSupervisor() {
  if (omget_wms_supervisor() == 255) omset_wms_supervisor(-1);
}

}  // namespace
}  // namespace om::session

extern "C" {

OMCGI_API int start_session(const char *sid) {
  using namespace om::session;
  const long long admin = LimitOf(kAdminTime);
  const long long trainer = LimitOf(kTrainerTime);
  const long long rdtool = LimitOf(kRdtoolTime);
  const char *address = std::getenv("REMOTE_ADDR");
  if (sid == nullptr || address == nullptr) return -1;

  for (int slot = 1; slot <= kSlotCount; ++slot) {
    Record record;
    if (!ReadSlot(slot, O_RDWR | O_SYNC, record)) continue;
    const long long now = om::platform::Now();
    if (!Matches(record, sid, address)) continue;

    const auto role = ItemOf(record, kRole);
    const std::string_view name = role ? *role : std::string_view();
    const long long limit = name == "admin"     ? admin
                            : name == "trainer" ? trainer
                            : name == "rdtool"  ? rdtool
                                                : 0;
    if (Expired(record, now, limit)) {
      ReleaseSupervisor();
      RemoveSlot(slot);
      return 0;
    }
    const auto user = ItemOf(record, kUser);
    if (role && user) {
      char fresh[kRecordMax];
      const std::string_view id = om::web::Head(sid, kIdLength);
      const std::size_t length = FormatRecord({*role, *user, address, now, id}, fresh);
      if (length != 0) RewriteSlot(slot, std::span<const char>(fresh, length), false);
    }
    return RoleCode(name);
  }
  return -1;
}

OMCGI_API int kill_session(const char *sid) {
  using namespace om::session;
  const char *address = std::getenv("REMOTE_ADDR");
  if (sid == nullptr || address == nullptr) return 0;
  for (int slot = 1; slot <= kSlotCount; ++slot) {
    Record record;
    if (!ReadSlot(slot, O_RDONLY, record)) continue;
    if (!Matches(record, sid, address)) continue;
    // A session that could not be deleted is still logged in.
    return RemoveSlot(slot) ? slot : 0;
  }
  return 0;
}

OMCGI_API int clean_session_file(void) {
  using namespace om::session;
  const long long limit = LimitOf(kAdminTime);
  for (int slot = 1; slot <= kSlotCount; ++slot) {
    Record record;
    if (!ReadSlot(slot, O_RDWR, record)) continue;
    if (Expired(record, om::platform::Now(), limit)) RemoveSlot(slot);
  }
  return 0;
}

}  // extern "C"
