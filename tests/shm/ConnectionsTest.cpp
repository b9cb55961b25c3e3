// Counting the connected users and their states.
#include <arpa/inet.h>

#include <cstring>
#include <string>
#include <vector>

#include "ShmFixture.h"

namespace shmtest {
namespace {

// One row to place in the users table; index is its position there, so gaps between rows stay
// zeroed.
struct Entry {
  int index;
  const char *name;
  const char *ip;
  int state;
};

struct ConnCase {
  const char *what;
  int user_count;
  std::vector<Entry> entries;
  int status;
};

TEST_F(ShmTest, ConnectionStatusFollowsTheEntryRules) {
  const ConnCase cases[] = {
      {"ptg without address counts", 2,
       {{0, "", "0.0.0.0", 9}, {3, "pc", "10.0.0.5", 1}, {7, "ptg", "0.0.0.0", 3}}, 1},
      {"walk stops at the count", 1, {{3, "pc", "10.0.0.5", 1}, {5, "pc2", "10.0.0.6", 9}}, 0},
      {"loopback is not a user", 1, {{0, "pc", "127.0.0.1", 9}}, 0},
      {"only exactly ptg", 1, {{0, "ptgx", "0.0.0.0", 9}, {1, "pt", "0.0.0.0", 9}}, 0},
      {"ptg even on loopback", 1, {{2, "ptg", "127.0.0.1", 3}}, 1},
      {"count above users walks all 128", 5, {{127, "last", "192.168.1.2", 3}}, 1},
      {"state compared signed", 1, {{0, "pc", "10.0.0.1", -5}}, 0},
      {"state 2 is not above 2", 1, {{0, "pc", "10.0.0.1", 2}}, 0},
      {"the first entry counts", 1, {{0, "pc", "10.0.0.1", 3}}, 1},
      {"no users: table not read", 0, {{0, "pc", "10.0.0.1", 9}}, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    ZntInfo z{};
    z.user_count = c.user_count;
    for (const auto &e : c.entries) {
      std::strcpy(z.users[e.index].name, e.name);
      ASSERT_EQ(1, inet_pton(AF_INET, e.ip, &z.users[e.index].ip));
      z.users[e.index].state = e.state;
    }
    ASSERT_EQ(1, wms_SetZNT_info(id_, &z));
    std::memset(&zntinfo, 0x5A, sizeof zntinfo);
    EXPECT_EQ(c.status, GetConnectionStatus());
    EXPECT_EQ(c.user_count, GetConnectionUsers());
    EXPECT_EQ(std::vector<unsigned char>(sizeof zntinfo, 0x5A),
              Bytes(reinterpret_cast<unsigned char *>(&zntinfo), reinterpret_cast<unsigned char *>(&zntinfo + 1)))
        << "zntinfo untouched";
  }
}

}  // namespace
}  // namespace shmtest
