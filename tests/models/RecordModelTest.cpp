// The session record as checks, logouts and clean-ups read it: for each
// case what the rules give, the model's answer and the library's answer,
// slot files and supervisor value included.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <string>
#include <vector>

#include "OmCgi.h"
#include "OmCgiHost.h"
#include "model/Models.h"
#include "support/Capture.h"
#include "support/Sandbox.h"

namespace {

constexpr long long kNow = 1700000000;
constexpr const char *kSid = "0123456789abcdef";

std::string Record(const std::string &role, const std::string &user, const std::string &address,
                   const std::string &stamp, const std::string &id) {
  std::string r;
  // The length 2 is needed: built from the bare literal, the string would stop at the zero byte
  // and the line feed would be lost.
  for (const std::string &item : {role, user, address, stamp, id}) r += item + std::string("\0\n", 2);
  return r;
}
// Pads with blanks on the left to a width of 10. Times near kNow have ten digits already, so the
// stamps made here take the same room and the id's offset doesn't depend on the age under test.
std::string Stamp(long long t) {
  char s[32];
  std::snprintf(s, sizeof s, "%10lld", t);
  return s;
}

// Slot numbers have two digits in the file name: 3 gives /var/log/session03 and 16 gives
// /var/log/session16.
std::string SlotPath(int n) {
  char p[32];
  std::snprintf(p, sizeof p, n < 10 ? "/var/log/session0%d" : "/var/log/session%d", n);
  return p;
}

TEST(RecordItems, Offsets) {
  const std::string rec = Record("admin", "bob", "10.0.0.2", Stamp(kNow), kSid);
  std::string held = rec;
  // The record has 52 bytes; the padding gives the search a full 80 to look through, as a reader's
  // buffer would.
  held.resize(80, '\0');
  // An offset is the sum of the items before it, terminators included: "admin" takes 7, so the
  // user starts at 7, and "bob" takes 5, so the address starts at 12. Item 5 is the end of the
  // record at 52, still found because the id is terminated too; item 6 has no start.
  const std::pair<int, int> cases[] = {{0, 0}, {1, 7}, {2, 12}, {3, 22}, {4, 34}, {5, 52}, {6, -1}, {-1, -1}};
  for (const auto &[n, want] : cases) {
    EXPECT_EQ(ommodel::SeekItem(n, held), want) << n;
    EXPECT_EQ(seek_session_item(n, held.c_str()), want) << n;
  }
  // Only the first 80 bytes count.
  std::string late(80, 'x');
  // These line feeds stand at offsets 80 and 81, just past the limit, so a search that looked one
  // byte too far would find item 1 instead of giving -1.
  late += "\n\n";
  EXPECT_EQ(ommodel::SeekItem(1, late), -1);
  EXPECT_EQ(seek_session_item(1, late.c_str()), -1);
}

// Keeps two copies of the same state: slot files and supervisor value in the sandbox for the
// library, and model_ for the model. The helpers below change both together, a test then runs the
// same call on each, and ExpectSameState compares what is left.
class RecordModel : public omtest::SandboxTest {
 protected:
  // The clock is held at kNow so that ages are exact to the second, and the address and time given
  // to the model must equal the ones the library gets here.
  void SetUp() override {
    OmHostSetClock(1, kNow);
    setenv("REMOTE_ADDR", "10.0.0.2", 1);
    // Three different limits, so that a case shows which role's limit was applied: 60 seconds is
    // still valid for a trainer, while 6 is too old for rdtool.
    omtest::WriteFile(P("/etc/content/om.conf"),
                      "ADMIN_SE_ACTIVE_TIME=300\nTRAINER_SE_ACTIVE_TIME=60\nRDTOOL_SE_ACTIVE_TIME=5\n");
    model_.settings = omtest::ReadFile(P("/etc/content/om.conf"));
    model_.address = "10.0.0.2";
    model_.now = kNow;
  }
  // The environment belongs to the whole process, so an address left set would reach the tests
  // that run after this one.
  void TearDown() override {
    OmHostSetClock(0, 0);
    unsetenv("REMOTE_ADDR");
  }
  // A slot file last changed `age` seconds before the library's clock.
  void Slot(int n, const std::string &bytes, long long age = 0) {
    omtest::WriteFile(P(SlotPath(n)), bytes);
    // Set after the write, which itself changes the file's time. The age matters for records
    // without a usable stamp, which are judged by their file.
    const struct timespec times[2] = {{kNow - age, 0}, {kNow - age, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, P(SlotPath(n)).c_str(), times, 0), 0);
    model_.slot[n] = bytes;
    model_.changed[n] = kNow - age;
  }
  void Supervisor(int value) {
    omtest::Capture([&] { omset_wms_supervisor(value); });
    model_.supervisor = value;
  }
  // The library's slot files and supervisor against the model's.
  void ExpectSameState() {
    // Slots are numbered from 1 to 16, so index 0 is not looked at. Contents are compared when
    // both sides have the slot; otherwise the check above has already reported the difference.
    for (int n = 1; n <= 16; ++n) {
      const bool there = omtest::Exists(P(SlotPath(n)));
      EXPECT_EQ(there, model_.slot[n].has_value()) << n;
      if (there && model_.slot[n]) EXPECT_EQ(omtest::ReadFile(P(SlotPath(n))), *model_.slot[n]) << n;
    }
    int sup = 0;
    omtest::Capture([&] { sup = omget_wms_supervisor(); });
    EXPECT_EQ(sup, model_.supervisor);
  }
  ommodel::Sessions model_;
};

TEST_F(RecordModel, Checks) {
  const std::string fresh = Record("admin", "bob", "10.0.0.2", Stamp(kNow), kSid);
  // The ages sit on both sides of a limit: an admin stamp of 300 seconds is valid, one of 301 has
  // expired. In "refresh too long" the stored record has 7 + 34 + 10 + 6 + 18 = 75 bytes, but a
  // ten-digit stamp in place of "soon" would make it 81, one more than a reader holds. "id cut
  // short" keeps 40 bytes, and the id starts at 34, so six of its characters are left.
  struct Case {
    const char *what;
    std::string record;
    int rc;
    bool kept;  // the slot file is still there
    long long age = 0;        // of the slot file
    const char *sid = kSid;   // asked for
  } cases[] = {
      {"valid admin", Record("admin", "bob", "10.0.0.2", Stamp(kNow - 300), kSid), 2, true},
      {"expired admin", Record("admin", "bob", "10.0.0.2", Stamp(kNow - 301), kSid), 0, false},
      {"trainer", Record("trainer", "eve", "10.0.0.2", Stamp(kNow - 60), kSid), 1, true},
      {"rdtool expired", Record("rdtool", "x", "10.0.0.2", Stamp(kNow - 6), kSid), 0, false},
      {"download same second", Record("download", "d", "10.0.0.2", Stamp(kNow), kSid), 3, true},
      {"download a second on", Record("download", "d", "10.0.0.2", Stamp(kNow - 1), kSid), 0, false},
      {"unknown role", Record("guest", "g", "10.0.0.2", Stamp(kNow), kSid), -1, true},
      {"other address", Record("admin", "bob", "10.0.0.3", Stamp(kNow), kSid), -1, true},
      {"other id", Record("admin", "bob", "10.0.0.2", Stamp(kNow), "0123456789abcdeX"), -1, true},
      {"id cut short", Record("admin", "bob", "10.0.0.2", Stamp(kNow), kSid).substr(0, 40), -1, true},
      {"stamp not a number, file old", Record("admin", "bob", "10.0.0.2", "soon", kSid), 0, false, 301},
      // Being written or damaged: as live as its file is young, and then
      // refreshed whole.
      {"stamp not a number, file young", Record("admin", "bob", "10.0.0.2", "soon", kSid), 2, true, 300},
      // Only a whole id matches, even the same text.
      {"stored id of 3 characters", Record("admin", "bob", "10.0.0.2", Stamp(kNow), "abc"), -1, true, 0, "abc"},
      {"empty stored id", Record("admin", "bob", "10.0.0.2", Stamp(kNow), ""), -1, true, 0, ""},
      {"id of 16 with a sign", Record("admin", "bob", "10.0.0.2", Stamp(kNow), "0123456789abcde-"), -1, true, 0,
       "0123456789abcde-"},
      // The refresh would not fit the 80 bytes a reader holds.
      {"refresh too long", Record("admin", std::string(32, 'u'), "10.0.0.2", "soon", kSid), -1, true, 300},
      {"stamp in the future", Record("admin", "bob", "10.0.0.2", Stamp(kNow + 1000), kSid), 2, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Slot(3, c.record, c.age);
    // Set again for each case, because an expiry in the case before has turned it into -1.
    Supervisor(255);
    int rc = 0;
    // Library and model each work on their own copy, so both must have run before the states are
    // compared.
    auto o = omtest::Capture([&] { rc = start_session(c.sid); });
    const ommodel::SessionCall m = ommodel::StartSession(model_, c.sid);
    EXPECT_EQ(m.rc, c.rc);
    EXPECT_EQ(model_.slot[3].has_value(), c.kept);
    // An expiry releases the supervisor value 255.
    EXPECT_EQ(model_.supervisor, c.kept ? 255 : -1);
    EXPECT_EQ(rc, m.rc);
    EXPECT_EQ(o.err, m.err);
    EXPECT_EQ(o.out, "");
    ExpectSameState();
    // A successful check rewrites the record with the present time, whatever the old stamp was:
    // kNow - 300, kNow + 1000 and "soon" all become kNow. Role and user are taken from the record
    // as planted.
    if (c.rc > 0) EXPECT_EQ(*model_.slot[3], Record(*ommodel::Item(c.record, 0), *ommodel::Item(c.record, 1),
                                                     "10.0.0.2", Stamp(kNow), kSid));
    std::remove(P(SlotPath(3)).c_str());
    model_.slot[3].reset();
  }
  (void)fresh;
}

TEST_F(RecordModel, LogoutsAndCleanUps) {
  // Slot 1 is one second past the admin limit of 300. Slots 5 and 6 hold a role and nothing else,
  // so their files' ages of 301 and 300 decide. Slot 7 has the same id as slot 2 but another
  // address.
  Slot(1, Record("trainer", "eve", "10.0.0.2", Stamp(kNow - 301), "aaaaaaaaaaaaaaaa"));
  Slot(2, Record("admin", "bob", "10.0.0.2", Stamp(kNow - 10), kSid));
  Slot(5, std::string("admin\0\n", 7), 301);
  Slot(6, std::string("admin\0\n", 7), 300);
  Slot(7, Record("admin", "bob", "10.0.0.3", Stamp(kNow), kSid));
  Supervisor(255);
  // A clean-up judges every role by the admin limit, and never touches
  // the supervisor value; a record without a stamp expires by its file's age.
  auto o = omtest::Capture([&] { clean_session_file(); });
  const ommodel::SessionCall m = ommodel::CleanSessionFile(model_);
  EXPECT_FALSE(model_.slot[1]);
  EXPECT_TRUE(model_.slot[2]);
  EXPECT_FALSE(model_.slot[5]);
  EXPECT_TRUE(model_.slot[6]);
  EXPECT_TRUE(model_.slot[7]);
  EXPECT_EQ(o.err, m.err);
  ExpectSameState();

  int rc = 0;
  o = omtest::Capture([&] { rc = kill_session(kSid); });
  const ommodel::SessionCall k = ommodel::KillSession(model_, kSid);
  EXPECT_EQ(k.rc, 2);
  EXPECT_EQ(rc, 2);
  EXPECT_EQ(o.out + o.err, "");
  ExpectSameState();
  o = omtest::Capture([&] { rc = kill_session(kSid); });
  EXPECT_EQ(ommodel::KillSession(model_, kSid).rc, 0);
  EXPECT_EQ(rc, 0);
  ExpectSameState();
}

// Logins: the single-user rules, a repeated login, the stored-id rule and
// the slots running out. The drawn id of a new session is the library's;
// the model says where it goes.
TEST_F(RecordModel, Logins) {
  // Differs from the login under test in user, address and id, and is 10 seconds old: a valid
  // session of somebody else.
  const std::string holder = Record("admin", "ann", "10.0.0.9", Stamp(kNow - 10), "aaaaaaaaaaaaaaaa");
  // These four bytes, "admi", have no terminator and no stamp, so the age of the file decides.
  const std::string cut = holder.substr(0, 4);  // inside the role
  struct Planted {
    int n;
    std::string bytes;
    long long age = 0;
  };
  // A plain login gives the slot number. With the single-user rule on, 4 is the refusal and not
  // slot 4, which is why fresh is checked beside rc. A repeated login also has fresh false, but
  // gives the slot it already had.
  struct Case {
    const char *what;
    const char *settings;
    std::vector<Planted> slots;
    const char *role, *user;
    int rc;
    bool fresh;  // a new session, in slot rc
  } cases[] = {
      {"new login", "", {}, "admin", "bob", 1, true},
      {"repeated login keeps slot and id", "",
       {{2, Record("admin", "bob", "10.0.0.2", Stamp(kNow - 100), kSid)}}, "admin", "bob", 2, false},
      {"stored id not whole: a new session beside it", "",
       {{1, Record("admin", "bob", "10.0.0.2", Stamp(kNow - 100), "abc")}}, "admin", "bob", 2, true},
      {"rule: a valid holder refuses", "ADMIN_ONLY_ONE_USER=y\n", {{1, holder}}, "admin", "bob", 4, false},
      {"rule off for Y", "ADMIN_ONLY_ONE_USER=Y\n", {{1, holder}}, "admin", "bob", 2, true},
      {"rule: an expired record is removed, a valid holder after it still refuses", "ADMIN_ONLY_ONE_USER=y\n",
       {{1, Record("download", "d", "10.0.0.9", Stamp(kNow - 301), "dddddddddddddddd")}, {2, holder}}, "admin",
       "bob", 4, false},
      {"rule: an expired record of any role makes way", "ADMIN_ONLY_ONE_USER=y\n",
       {{1, Record("download", "d", "10.0.0.9", Stamp(kNow - 301), "dddddddddddddddd")},
        {2, Record("trainer", "t", "10.0.0.9", Stamp(kNow - 10), "tttttttttttttttt")}},
       "admin", "bob", 1, true},
      // A record being written is as live as its file is young.
      {"rule: a young cut record is passed over", "ADMIN_ONLY_ONE_USER=y\n", {{1, cut, 300}}, "admin", "bob", 2,
       true},
      {"rule: an old cut record makes way", "ADMIN_ONLY_ONE_USER=y\n", {{1, cut, 301}}, "admin", "bob", 1, true},
      {"trainer rule: a young empty record is passed over", "TRAINER_ONLY_ONE_USER=y\n", {{1, "", 60}},
       "trainer", "tom", 2, true},
      {"line feed in the user", "", {}, "admin", "bob\nadmin", -1, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // The rule under test comes first and the limits follow, so each case runs with its own rule
    // and the same ages.
    omtest::WriteFile(P("/etc/content/om.conf"), std::string(c.settings) +
                                                     "ADMIN_SE_ACTIVE_TIME=300\nTRAINER_SE_ACTIVE_TIME=60\n");
    model_.settings = omtest::ReadFile(P("/etc/content/om.conf"));
    // All slots are emptied on both sides, since the expected slot number depends on which ones
    // are free.
    for (int n = 1; n <= 16; ++n) {
      std::remove(P(SlotPath(n)).c_str());
      model_.slot[n].reset();
    }
    for (const Planted &p : c.slots) Slot(p.n, p.bytes, p.age);
    Supervisor(255);
    // Room for the 16 characters of an id and the closing zero byte.
    char out[17] = {};
    int rc = 0;
    const auto o = omtest::Capture([&] { rc = set_session(c.role, c.user, out); });
    // The library must run first: the id it drew is handed to the model, which cannot foresee it.
    // For a repeated login the model's id is compared with what the library returned.
    const ommodel::LoginCall m = ommodel::SetSession(model_, c.role, c.user, out);
    EXPECT_EQ(m.rc, c.rc);
    EXPECT_EQ(m.fresh, c.fresh);
    EXPECT_EQ(rc, m.rc);
    EXPECT_EQ(std::string(out), m.sid);
    EXPECT_EQ(o.out, m.out);
    EXPECT_EQ(o.err, m.err);
    ExpectSameState();
  }
  // Every slot taken by someone else.
  for (int n = 1; n <= 16; ++n) Slot(n, Record("trainer", "t", "10.0.0.9", Stamp(kNow), kSid));
  // The records in all 16 slots share kSid but have another role, user and address, so this is no
  // repeated login. The settings are still those of the last case, without a single-user rule, so
  // the refusal comes from the lack of slots.
  char out[17] = {};
  int rc = 0;
  const auto o = omtest::Capture([&] { rc = set_session("admin", "bob", out); });
  const ommodel::LoginCall m = ommodel::SetSession(model_, "admin", "bob", out);
  EXPECT_EQ(m.rc, -1);
  EXPECT_EQ(m.out, "Too many user<br>");
  EXPECT_EQ(rc, -1);
  EXPECT_EQ(o.out, m.out);
  // A refused login leaves the caller's id empty, and the comparison below shows that no slot was
  // given up for it.
  EXPECT_STREQ(out, "");
  ExpectSameState();
}

}  // namespace
