/*
 * Predicts in memory what a session call does to the sixteen slots, and converts such a state to
 * and from the slot files so the prediction can be compared with what the real calls left. Each
 * operation pairs a library call, run under its own REMOTE_ADDR, with a function that changes a
 * State and gives the result expected. Lay writes a starting state to disk; after the real calls,
 * ReadState parses the directory and Same compares it with the model. Slots are indexed from 0 in
 * a State but numbered from 1 in file names and results.
 */
#include "explore/SessionModel.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "OmCgi.h"
#include "support/Capture.h"

namespace sessionmodel {
namespace {

std::string SlotName(int n) {
  char b[32];
  std::snprintf(b, sizeof b, "session%02d", n);
  return b;
}

bool ValidId(const std::string &id) {
  if (id.size() != OM_SESSION_ID_LEN) return false;
  for (char c : id)
    if (std::memchr(randomcode, c, sizeof randomcode) == nullptr) return false;
  return true;
}

int FirstFree(const State &s) {
  // Gives an index from 0, so callers add 1 for the result; -1 means all sixteen slots are taken.
  for (int i = 0; i < 16; ++i)
    if (!s[i]) return i;
  return -1;
}

int Login(State &s, const char *role, const char *user, const char *addr) {
  // A repeated login refreshes its slot whatever its age and keeps the id. Bob's gives 1 with
  // stamp kNow, while tom matches nothing and takes index 2, giving 3.
  for (int i = 0; i < 16; ++i) {
    if (s[i] && s[i]->role == role && s[i]->user == user && s[i]->addr == addr) {
      s[i]->stamp = kNow;
      return i + 1;
    }
  }
  const int free = FirstFree(s);
  if (free < 0) return -1;
  s[free] = Rec{role, user, addr, kNow, kNewId};
  return free + 1;
}

// The administrators' single-user rule: every slot judged by their limit
// whatever its role; an expired one makes way at once, another
// administrator's session refuses (4).
int RuleLogin(State &s, const char *user, const char *addr) {
  for (int i = 0; i < 16; ++i) {
    if (!s[i]) continue;
    // The age test comes before the role test, and the scan ends at the first expired slot. With
    // bob's stamp at kT0 - 1000 the age is 1010, above 300: alice frees slot 1, takes it and gets
    // 1, and eve's slot is never reached. Mallory then meets alice's fresh record and gets 4.
    if (kNow - s[i]->stamp > kAdminLimit) {
      s[i].reset();
      break;
    }
    if (s[i]->role != "admin") continue;
    if (s[i]->user != user || s[i]->addr != addr) return 4;
    s[i]->stamp = kNow;
    return i + 1;
  }
  const int free = FirstFree(s);
  if (free < 0) return -1;
  s[free] = Rec{"admin", user, addr, kNow, kNewId};
  return free + 1;
}

long long LimitOf(const std::string &role) {
  // Any other role has limit 0, so its session counts as expired one second after its stamp.
  return role == "admin" ? kAdminLimit : role == "trainer" ? kTrainerLimit : 0;
}

int CheckOf(State &s, const char *sid, const char *addr) {
  for (auto &r : s) {
    if (!r || r->id != sid || r->addr != addr) continue;
    // The comparison is strict: an administrator's session aged exactly 300 is still valid and
    // gets a new stamp.
    if (kNow - r->stamp > LimitOf(r->role)) {
      r.reset();
      return 0;
    }
    r->stamp = kNow;
    return r->role == "admin" ? OM_SESSION_ADMIN : r->role == "trainer" ? OM_SESSION_TRAINER : -1;
  }
  return -1;
}

// Age plays no part here: eve's session, 1010 seconds old, is still removed and gives 2. No match
// gives 0.
int LogoutOf(State &s, const char *sid, const char *addr) {
  for (int i = 0; i < 16; ++i) {
    if (s[i] && s[i]->id == sid && s[i]->addr == addr) {
      s[i].reset();
      return i + 1;
    }
  }
  return 0;
}

// Every role judged by the administrator's limit.
int CleanUpOf(State &s) {
  // A trainer's session aged 250 stays here, though CheckOf would remove it at its limit of 200.
  for (auto &r : s)
    if (r && kNow - r->stamp > kAdminLimit) r.reset();
  return 0;
}

int Call(const char *addr, const std::function<int()> &f) {
  setenv("REMOTE_ADDR", addr, 1);
  return f();
}

int LoginCall(const char *role, const char *user) {
  // The id made by the login is dropped with this buffer, so the model can record just kNewId in
  // its place.
  char sid[OM_SESSION_ID_LEN + 1] = {};
  return set_session(role, user, sid);
}

}  // namespace

State Initial() {
  State s;
  s[0] = Rec{"admin", "bob", kBobAddr, kT0, kBobSid};
  s[1] = Rec{"trainer", "eve", kEveAddr, kT0 - 1000, kEveSid};
  return s;
}

State InitialForTheRule() {
  State s = Initial();
  s[0]->stamp = kT0 - 1000;
  return s;
}

std::string Settings(bool admin_rule) {
  return std::string("ADMIN_ONLY_ONE_USER=") + (admin_rule ? "y" : "n") +
         "\nTRAINER_ONLY_ONE_USER=n\nADMIN_SE_ACTIVE_TIME=" + std::to_string(kAdminLimit) +
         "\nTRAINER_SE_ACTIVE_TIME=" + std::to_string(kTrainerLimit) + "\nRDTOOL_SE_ACTIVE_TIME=100\n";
}

// The static inside each function gives one Op with a fixed address, so callers may keep pointers
// to it. The call argument is expanded inside a lambda and runs when the operation is run, not
// when the Op is built.
#define OM_OP(fn, label, address, call, model, apart)                                                    \
  const Op &fn() {                                                                                      \
    static const Op op{label, address, [] { return Call(address, [] { return call; }); }, model, apart}; \
    return op;                                                                                          \
  }

OM_OP(NewLogin, "new login", kTomAddr, LoginCall("trainer", "tom"),
      [](State &s) { return Login(s, "trainer", "tom", kTomAddr); }, false)
OM_OP(RepeatedLogin, "repeated login", kBobAddr, LoginCall("admin", "bob"),
      [](State &s) { return Login(s, "admin", "bob", kBobAddr); }, false)
OM_OP(Check, "check", kBobAddr, start_session(kBobSid), [](State &s) { return CheckOf(s, kBobSid, kBobAddr); }, false)
OM_OP(Logout, "logout", kBobAddr, kill_session(kBobSid), [](State &s) { return LogoutOf(s, kBobSid, kBobAddr); }, false)
OM_OP(EveLogout, "eve's logout", kEveAddr, kill_session(kEveSid),
      [](State &s) { return LogoutOf(s, kEveSid, kEveAddr); }, false)
OM_OP(CleanUp, "clean-up", kBobAddr, clean_session_file(), [](State &s) { return CleanUpOf(s); }, true)
OM_OP(AliceLogin, "alice's login", kAliceAddr, LoginCall("admin", "alice"),
      [](State &s) { return RuleLogin(s, "alice", kAliceAddr); }, false)
OM_OP(MalloryLogin, "mallory's login", kMalloryAddr, LoginCall("admin", "mallory"),
      [](State &s) { return RuleLogin(s, "mallory", kMalloryAddr); }, false)
#undef OM_OP

State ReadState(const std::string &root, bool &ok, std::string &why) {
  State s;
  ok = true;
  for (const auto &e : std::filesystem::directory_iterator(root + "/var/log")) {
    const std::string name = e.path().filename();
    if (name == "session.lock") continue;
    int n = 0;
    // Formatting the number again catches what atoi lets through: "session1x" parses as 1, but
    // SlotName(1) is "session01".
    if (name.size() != 9 || name.compare(0, 7, "session") != 0 || (n = std::atoi(name.c_str() + 7)) < 1 || n > 16 ||
        SlotName(n) != name) {
      ok = false;
      why += "left behind: " + name + "; ";
      continue;
    }
    const std::string bytes = omtest::ReadFile(e.path());
    std::vector<std::string> items;
    std::size_t at = 0;
    // Each of the five items must end in a NUL and a newline. The separator is built with its
    // length, since a plain literal would stop at the NUL.
    while (items.size() < 5) {
      const std::size_t end = bytes.find(std::string("\0\n", 2), at);
      if (end == std::string::npos) break;
      items.push_back(bytes.substr(at, end - at));
      at = end + 2;
    }
    // Bytes after the fifth separator make the record as invalid as a missing item does.
    if (items.size() != 5 || at != bytes.size()) {
      ok = false;
      why += name + " is no whole record; ";
      continue;
    }
    s[n - 1] = Rec{items[0], items[1], items[2], std::atoll(items[3].c_str()), items[4]};
  }
  return s;
}

bool Same(const State &model, const State &actual) {
  for (int i = 0; i < 16; ++i) {
    if (model[i].has_value() != actual[i].has_value()) return false;
    if (!model[i]) continue;
    Rec m = *model[i], a = *actual[i];
    // The real id can't be predicted, so it is checked for form and against the two preset ids,
    // then replaced in the copy so that the whole records can be compared.
    if (m.id == kNewId) {
      if (!ValidId(a.id) || a.id == kBobSid || a.id == kEveSid) return false;
      a.id = kNewId;
    }
    if (!(m == a)) return false;
  }
  return true;
}

std::string Show(const State &s) {
  std::string out;
  for (int i = 0; i < 16; ++i) {
    if (!s[i]) continue;
    out += "[" + std::to_string(i + 1) + " " + s[i]->role + " " + s[i]->user + " " + s[i]->addr + " " +
           std::to_string(s[i]->stamp) + " " + s[i]->id + "] ";
  }
  return out.empty() ? "(no slots)" : out;
}

void Lay(const std::string &root, const State &s) {
  std::error_code ec;
  // With an error code the iterator's constructor doesn't throw, so a directory that can't be
  // opened just leaves nothing to remove.
  for (const auto &e : std::filesystem::directory_iterator(root + "/var/log", ec))
    std::filesystem::remove_all(e.path(), ec);
  for (int i = 0; i < 16; ++i) {
    if (!s[i]) continue;
    char stamp[32];
    // The stamp is padded on the left to ten characters; atoll in ReadState skips such spaces.
    std::snprintf(stamp, sizeof stamp, "%10lld", s[i]->stamp);
    const std::string sep("\0\n", 2);
    omtest::WriteFile(root + "/var/log/" + SlotName(i + 1),
                      s[i]->role + sep + s[i]->user + sep + s[i]->addr + sep + stamp + sep + s[i]->id + sep);
  }
}

}  // namespace sessionmodel
