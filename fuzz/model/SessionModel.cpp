// Checks, logouts and clean-ups of the session slot files by the rules of
// the record: items found by counting line feeds in the first 80 bytes,
// each ended by a zero byte there, stamps and limits read as strtol does.
#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "model/Models.h"

namespace ommodel {
namespace {

long long Number(const std::string &text) { return std::strtoll(text.c_str(), nullptr, 10); }

long long Limit(const Sessions &s, const char *key, std::string &err) {
  const Lookup v = TableValue(s.settings, "/etc/content/om.conf", key, 512);
  err += v.err;
  return Number(CText(v.out));
}

bool RuleOn(const Sessions &s, const char *key, std::string &err) {
  const Lookup v = TableValue(s.settings, "/etc/content/om.conf", key, 512);
  err += v.err;
  return CText(v.out) == "y";
}

// The stamp holds a number when, past leading white space and a sign,
// a digit follows.
bool HasNumber(const std::string &text) {
  std::size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  return i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]));
}

// A whole record has all five items and a stamp: it expires by its stamp.
// Any other one (being written, cut short, damaged) by the time its file
// last changed, so that it is never taken for an old session by mistake.
bool Expired(const std::string &record, long long changed, long long now, long long limit) {
  bool whole = true;
  for (int n = 0; n <= 4; ++n) whole = whole && Item(record, n).has_value();
  const auto stamp_item = Item(record, 3);
  whole = whole && HasNumber(*stamp_item);
  const long long stamp = whole ? Number(*stamp_item) : changed;
  long long elapsed = 0;
  // A difference beyond the range of long long is past every limit when
  // the stamp lies before now, and within every limit when after it.
  if (__builtin_sub_overflow(now, stamp, &elapsed)) return now > stamp;
  return elapsed > limit;
}

// An id is 16 characters of digits and Latin letters.
bool IsId(const std::string &id) {
  if (id.size() != 16) return false;
  for (char c : id)
    if (!std::isdigit(static_cast<unsigned char>(c)) && !(c >= 'a' && c <= 'z') && !(c >= 'A' && c <= 'Z'))
      return false;
  return true;
}

bool Matches(const std::string &record, const std::string &address, const std::string &sid) {
  const auto a = Item(record, 2);
  const auto id = Item(record, 4);
  return a && *a == address && id && IsId(*id) && *id == sid;
}

int RoleCode(const std::optional<std::string> &role) {
  if (!role) return -1;
  if (*role == "admin") return 2;
  if (*role == "trainer") return 1;
  if (*role == "download") return 3;
  if (*role == "rdtool") return 5;
  return -1;
}

std::string Record(const std::string &role, const std::string &user, const std::string &address,
                   long long stamp, const std::string &id) {
  char s[32];
  std::snprintf(s, sizeof s, "%10lld", stamp);
  std::string r;
  for (const std::string &item : {role, user, address, std::string(s), id}) {
    r += item;
    r += std::string("\0\n", 2);
  }
  return r;
}

}  // namespace

SessionCall StartSession(Sessions &s, const std::string &sid_in) {
  SessionCall c;
  const long long admin = Limit(s, "ADMIN_SE_ACTIVE_TIME", c.err);
  const long long trainer = Limit(s, "TRAINER_SE_ACTIVE_TIME", c.err);
  const long long rdtool = Limit(s, "RDTOOL_SE_ACTIVE_TIME", c.err);
  c.rc = -1;
  // Without the client's address no session is the caller's.
  if (!s.address) return c;
  const std::string address = CText(*s.address);
  const std::string sid = CText(sid_in);
  for (int n = 1; n <= 16; ++n) {
    if (!s.slot[n]) continue;
    const std::string record = s.slot[n]->substr(0, kRecordMax);
    if (!Matches(record, address, sid)) continue;
    const auto role = Item(record, 0);
    const long long limit = !role ? 0
                            : *role == "admin"   ? admin
                            : *role == "trainer" ? trainer
                            : *role == "rdtool"  ? rdtool
                                                 : 0;
    if (Expired(record, s.changed[n], s.now, limit)) {
      if (s.supervisor == 255) s.supervisor = -1;
      s.slot[n].reset();
      c.rc = 0;
      return c;
    }
    const auto user = Item(record, 1);
    // A refresh needs the stored role and user, and must fit the 80 bytes
    // a reader holds; one that cannot be made fails the check and leaves
    // the record as it was.
    if (!role || !user) return c;
    const std::string fresh = Record(*role, *user, address, s.now, sid);
    if (fresh.size() > kRecordMax) return c;
    s.slot[n] = fresh;
    s.changed[n] = s.now;
    c.rc = RoleCode(role);
    return c;
  }
  return c;
}

SessionCall KillSession(Sessions &s, const std::string &sid_in) {
  SessionCall c;
  // Without the caller's address the logout cannot tell: it fails.
  if (!s.address) {
    c.rc = -1;
    return c;
  }
  const std::string address = CText(*s.address);
  const std::string sid = CText(sid_in);
  for (int n = 1; n <= 16; ++n) {
    if (!s.slot[n] || !Matches(s.slot[n]->substr(0, kRecordMax), address, sid)) continue;
    s.slot[n].reset();
    c.rc = n;
    return c;
  }
  return c;
}

SessionCall CleanSessionFile(Sessions &s) {
  SessionCall c;
  const long long limit = Limit(s, "ADMIN_SE_ACTIVE_TIME", c.err);
  for (int n = 1; n <= 16; ++n) {
    if (s.slot[n] && Expired(s.slot[n]->substr(0, kRecordMax), s.changed[n], s.now, limit)) s.slot[n].reset();
  }
  return c;
}

LoginCall SetSession(Sessions &s, const std::string &role_in, const std::string &user_in,
                     const std::string &drawn) {
  LoginCall c;
  if (!s.address) return c;
  const std::string role = CText(role_in), user = CText(user_in), address = CText(*s.address);
  // Refused before anything is read: a line feed would shift the items a
  // reader finds, and a record past 80 bytes would lose its id there.
  for (const std::string &t : {role, user, address})
    if (t.find('\n') != std::string::npos) return c;
  if (Record(role, user, address, s.now, std::string(16, '0')).size() > kRecordMax) return c;

  const bool admin_on = RuleOn(s, "ADMIN_ONLY_ONE_USER", c.err);
  const bool trainer_on = RuleOn(s, "TRAINER_ONLY_ONE_USER", c.err);
  const bool admin_rule = role == "admin" && admin_on;
  const bool trainer_rule = role == "trainer" && trainer_on;
  for (int n = 1; n <= 16; ++n) {
    if (!s.slot[n]) continue;
    const std::string record = s.slot[n]->substr(0, kRecordMax);
    if (admin_rule || trainer_rule) {
      // Whatever the record's role; its limit is read for every slot met.
      const long long limit = Limit(s, admin_rule ? "ADMIN_SE_ACTIVE_TIME" : "TRAINER_SE_ACTIVE_TIME", c.err);
      if (Expired(record, s.changed[n], s.now, limit)) {
        if (admin_rule && s.supervisor == 255) s.supervisor = -1;
        s.slot[n].reset();
        break;  // the new session is made at once
      }
      if (Item(record, 0) != role) continue;
      if (Item(record, 1) != user || Item(record, 2) != address) {
        c.rc = 4;
        return c;
      }
    }
    if (Item(record, 0) != role || Item(record, 1) != user || Item(record, 2) != address) continue;
    // The same login again keeps its slot and its id, a whole one only.
    const auto id = Item(record, 4);
    if (!id || !IsId(*id)) continue;
    s.slot[n] = Record(role, user, address, s.now, *id);
    s.changed[n] = s.now;
    c.rc = n;
    c.sid = *id;
    return c;
  }
  for (int n = 1; n <= 16; ++n) {
    if (s.slot[n]) continue;
    s.slot[n] = Record(role, user, address, s.now, drawn);
    s.changed[n] = s.now;
    c.rc = n;
    c.sid = drawn;
    c.fresh = true;
    return c;
  }
  c.out = "Too many user<br>";
  return c;
}

}  // namespace ommodel
