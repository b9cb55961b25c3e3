// Logging in: a repeated login refreshes its own slot, the single-user
// rules may refuse or clear the way, and a new login claims a free slot.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string_view>

#include "OmCgi.h"
#include "platform/Platform.h"
#include "session/SessionId.h"
#include "session/SessionRecord.h"
#include "session/SessionSettings.h"
#include "session/SessionSlots.h"

namespace om::session {
namespace {

constexpr int kRefused = 4;

// A line feed would shift the items that readers find by counting line
// feeds, and a record past 80 bytes would lose its id at the reader.
bool Storable(std::string_view role, std::string_view user, std::string_view address,
              long long now) {
  for (std::string_view s : {role, user, address}) {
    if (s.find('\n') != std::string_view::npos) return false;
  }
  char id[kIdLength] = {};
  return RecordLength({role, user, address, now, std::string_view(id, sizeof id)}) <= kRecordMax;
}

void CopyId(std::string_view id, char *sid_out) {
  std::memcpy(sid_out, id.data(), kIdLength);
  sid_out[kIdLength] = '\0';
}

int NewSession(const char *role, const char *user, const char *address, long long now, char *sid_out,
               const NamesLock &names) {
  char id[kIdLength];
  if (!MakeSessionId(id)) return -1;
  char record[kRecordMax];
  const std::size_t length =
      FormatRecord({role, user, address, now, std::string_view(id, sizeof id)}, record);
  if (length == 0) return -1;
  const int slot = ClaimSlot(std::span<const char>(record, length), names);
  if (slot == 0) std::fputs("Too many user<br>", stdout);
  if (slot <= 0) return -1;
  CopyId(std::string_view(id, sizeof id), sid_out);
  return slot;
}

bool SameLogin(const Record &record, const char *role, const char *user, const char *address) {
  return ItemEquals(record, kRole, role) && ItemEquals(record, kUser, user) && ItemEquals(record, kAddress, address);
}

}  // namespace
}  // namespace om::session

extern "C" OMCGI_API int set_session(const char *role, const char *user, char *sid_out) {
  using namespace om::session;
  const char *address = om::platform::GetEnv("REMOTE_ADDR");
  if (role == nullptr || user == nullptr || sid_out == nullptr || address == nullptr) return -1;
  long long now = 0;
  if (!ClockNow(now) || !Storable(role, user, address, now)) return -1;

  const std::string_view wanted(role);
  Settings settings;
  // Rules that cannot be known let nobody in on a guess.
  if (settings.Unreadable()) return -1;
  const om::Role &admin = om::kAdminRole, &trainer = om::kTrainerRole;
  const bool admin_on = settings.RuleOn(admin.only_one);
  const bool trainer_on = settings.RuleOn(trainer.only_one);
  const bool admin_rule = wanted == admin.name && admin_on;
  const bool trainer_rule = wanted == trainer.name && trainer_on;

  // The whole login under the lock of the slot names: a login that is
  // being made is seen by every other login as made or not yet begun, so
  // that neither two logins of one user take two slots nor two users
  // both pass a single-user rule.
  const NamesLock names;
  if (!names.held()) return -1;
  const uid_t owner = om::platform::GetEUid();
  for (int slot = 1; slot <= kSlotCount; ++slot) {
    // Read without the slot's lock: with the names held, a record can
    // change only by a refresh, which rewrites its stamp alone. A record
    // that is not whole, or whose stamp says it has expired, is read again
    // under the lock before it is judged.
    Slot found;
    SlotState state = ReadSlot(slot, O_RDWR, found, owner, F_UNLCK);
    const bool rule = admin_rule || trainer_rule;
    long long limit = 0;
    if (state == SlotState::kRead) {
      if (!ClockNow(now)) return -1;
      // Asked for each slot met, as each lookup reports a missing key.
      if (rule) limit = settings.LimitOf(admin_rule ? admin.time_limit : trainer.time_limit);
      if (!Whole(found.record) || (rule && SlotExpired(found, now, limit))) state = SettleSlot(found, F_RDLCK);
    }
    // Neither free nor a match: it may hold this very login, which a new
    // slot would then hold twice, or the one user a single-user rule lets
    // in. The login fails with the slot's errno.
    if (state == SlotState::kUnreadable) return -1;
    if (state != SlotState::kRead) continue;
    const Record &record = found.record;

    if (rule) {
      // Judged whatever the record's role: an expired login of any role
      // makes way for this one at once.
      if (SlotExpired(found, now, limit)) {
        if (RemoveSlotIf(found, &names, [](const Slot &) { return true; }) == Removal::kFailed) return -1;
        if (admin_rule && omget_wms_supervisor() == 255) omset_wms_supervisor(-1);
        break;
      }
      if (!ItemEquals(record, kRole, role)) continue;
      if (!ItemEquals(record, kUser, user) || !ItemEquals(record, kAddress, address)) {
        return kRefused;
      }
    }

    if (!SameLogin(record, role, user, address)) continue;
    // A record without a whole id, cut short or damaged, is no match.
    const auto id = ItemOf(record, kId);
    if (!id || !ValidId(*id)) continue;
    // Read again under the write lock: a check may have refreshed it
    // meanwhile, and what is put back on a failure is what was there.
    const SlotState settled = SettleSlot(found, F_WRLCK);
    if (settled == SlotState::kUnreadable) return -1;
    if (settled != SlotState::kRead || !SameLogin(record, role, user, address)) continue;
    const auto kept = ItemOf(record, kId);
    if (!kept || !ValidId(*kept)) continue;
    char fresh[kRecordMax];
    const std::size_t length = FormatRecord({role, user, address, now, *kept}, fresh);
    // A refresh that cannot be written, or not flushed to storage, fails
    // the login and leaves the session as it was.
    if (length == 0 || !RewriteSlot(found, std::span<const char>(fresh, length), true)) return -1;
    CopyId(*kept, sid_out);
    return slot;
  }
  return NewSession(role, user, address, now, sid_out, names);
}
