// The session operations of the schedules and their effect as the rules
// state it (session/slot-protocol.md, "Outcomes"): a model of the 16 slots,
// each operation applied to it whole. A schedule of real processes is
// right when its results and the slot files are those of the model applied
// in some order of the parties that completed.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace sessionmodel {

inline constexpr long long kT0 = 1700000000;
inline constexpr long long kNow = kT0 + 10;  // every party's clock
inline constexpr int kAdminLimit = 300, kTrainerLimit = 200;
inline constexpr const char *kBobAddr = "10.0.0.2", *kEveAddr = "10.0.0.5", *kTomAddr = "10.0.0.7";
inline constexpr const char *kAliceAddr = "10.0.0.11", *kMalloryAddr = "10.0.0.12";
inline constexpr const char *kBobSid = "B0bB0bB0bB0bB0b1", *kEveSid = "EveEveEveEveEve1";
// The id of a session that an operation made: any valid id but the two above.
inline constexpr const char *kNewId = "(new)";

struct Rec {
  std::string role, user, addr;
  long long stamp = 0;
  std::string id;
  bool operator==(const Rec &) const = default;
};
using State = std::array<std::optional<Rec>, 16>;

// Slot 1: bob's administrator session, valid; slot 2: eve's trainer
// session, long expired; the rest free.
State Initial();
// With the single-user rule for administrators on: bob's session expired
// too, so that the first administrator to log in removes it.
State InitialForTheRule();
// The settings of the schedules: the rules off, or the administrators'
// rule on.
std::string Settings(bool admin_rule);

struct Op {
  const char *name;
  const char *addr;                     // REMOTE_ADDR of the caller
  std::function<int()> run;             // the library call, in a party
  std::function<int(State &)> apply;    // the rules: the result, the slots changed
  // Each slot judged on its own: a call that gave up on one slot has still
  // done its work on the others.
  bool apart = false;
};

// Login of a new user (slot: the first free), bob's repeated login, bob's
// check, bob's logout, eve's logout, the clean-up.
const Op &NewLogin();
const Op &RepeatedLogin();
const Op &Check();
const Op &Logout();
const Op &EveLogout();
const Op &CleanUp();
// Administrators alice and mallory logging in from addresses of their own
// under the single-user rule.
const Op &AliceLogin();
const Op &MalloryLogin();

// The slots as the files under `root` hold them; `ok` false (with `why`)
// for a file that is no whole record, or anything else in /var/log but the
// slot files and the lock of the slot names.
State ReadState(const std::string &root, bool &ok, std::string &why);

// Whether the actual slots are the model's, a made id standing for kNewId.
bool Same(const State &model, const State &actual);
std::string Show(const State &s);

// Writes `s` as slot files under `root`, removing all else in /var/log.
void Lay(const std::string &root, const State &s);

}  // namespace sessionmodel
