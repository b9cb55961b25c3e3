/*
 * Gives each session test known settings, a client address and a clock that moves just when the
 * test sets it. Slot files can come from the library through Login or straight from Plant, and
 * both are then looked up under the same sandbox path. Record is the single place that spells out
 * the byte format, so planted files and expected contents agree. The environment and the clock
 * belong to the process, so SetUp sets them again before each test.
 */
#include "SessionFixture.h"

#include <cstdio>
#include <cstdlib>

#include "OmCgiHost.h"

namespace sessiontest {

std::string Record(const std::string &role, const std::string &user, const std::string &addr,
                   long long stamp, const std::string &id) {
  char s[32];
  // The stamp is padded to ten characters, the width kT0 has already, so moving the clock by a few
  // seconds keeps the record's length.
  std::snprintf(s, sizeof s, "%10lld", stamp);
  // The length of 2 is needed: built from the bare literal, the string would end at the leading
  // zero byte and be empty.
  const std::string sep("\0\n", 2);
  return role + sep + user + sep + addr + sep + s + sep + id + sep;
}

void SessionTest::SetUp() {
  setenv("REMOTE_ADDR", kAddr, 1);
  unsetenv("QUERY_STRING");
  Settings("");
  At(kT0);
}

void SessionTest::TearDown() {
  unsetenv("REMOTE_ADDR");
  OmHostSetClock(0, 0);
}

void SessionTest::Settings(const std::string &extra) {
  omtest::WriteFile(P("/etc/content/om.conf"),
                    "ADMIN_SE_ACTIVE_TIME=300\nTRAINER_SE_ACTIVE_TIME=200\n"
                    "RDTOOL_SE_ACTIVE_TIME=100\n" + extra);
}

void SessionTest::At(long long t) { OmHostSetClock(1, t); }

std::string SessionTest::SlotFile(int n) const {
  char b[32];
  // Two digits at least, so slot 3 is session03.
  std::snprintf(b, sizeof b, "/var/log/session%02d", n);
  return P(b);
}

int SessionTest::TakenCount() const {
  int n = 0;
  for (int i = 1; i <= OM_SESSION_SLOTS; ++i) n += Taken(i);
  return n;
}

void SessionTest::Plant(int n, const std::string &role, const std::string &user,
                        const std::string &addr, long long stamp, const std::string &id) {
  omtest::WriteFile(SlotFile(n), Record(role, user, addr, stamp, id));
}

int SessionTest::Login(const std::string &role, const std::string &user, std::string *sid,
                       omtest::Output *out) {
  // Zeroed so that a login that writes no id gives the caller an empty string.
  char buf[OM_SESSION_ID_LEN + 1] = {};
  int rc = 0;
  omtest::Output o = omtest::Capture([&] { rc = set_session(role.c_str(), user.c_str(), buf); });
  if (sid) *sid = buf;
  if (out) *out = o;
  return rc;
}

}  // namespace sessiontest
