// The record reader, the id in the query string and the exported buffers.
#define OMCGI_DECLARE_ARGV
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "SessionFixture.h"

namespace sessiontest {
namespace {

TEST(SeekSessionItem, FindsItemsByLineFeedsWithinEightyBytes) {
  // The record takes 52 bytes: 7 for the role, 5 for the user, 10 for the address, 12 for the
  // stamp and 18 for the id, each with its two separator bytes. It fits in the 80-byte buffer, and
  // the rest stays zero.
  const std::string rec = Record("admin", "bob", kAddr, kT0, "0123456789abcdef");
  char buf[80] = {};
  std::memcpy(buf, rec.data(), rec.size());
  EXPECT_EQ(seek_session_item(0, buf), 0);
  EXPECT_EQ(seek_session_item(1, buf), 7);                       // after "admin\0\n"
  EXPECT_STREQ(buf + seek_session_item(2, buf), kAddr);
  EXPECT_STREQ(buf + seek_session_item(4, buf), "0123456789abcdef");
  // Five fields give five line feeds, so item 5 would start at byte 52, just past the record. Item
  // 6 would need a sixth line feed, which the zero padding does not hold.
  EXPECT_EQ(seek_session_item(6, buf), -1);

  // A line feed in the last of the 80 bytes counts; the 81st is never read.
  char edge[81];
  std::memset(edge, 'x', sizeof edge);
  edge[79] = '\n';
  edge[80] = '\n';
  EXPECT_EQ(seek_session_item(1, edge), 80);
  EXPECT_EQ(seek_session_item(2, edge), -1);
}

class SessionIdTest : public SessionTest {};

TEST_F(SessionIdTest, TakesAtMostSixteenCharactersAfterTheLastAmpersand) {
  struct Case {
    const char *query;  // nullptr: unset
    const char *want;
  } cases[] = {
      {"lang=en&x=1&ABCDEFGHIJKLMNOPQRST", "ABCDEFGHIJKLMNOP"},
      {"a=1&short", "short"},
      {"a=1&", ""},
      {"no-ampersand", "previous-value"},
      {nullptr, "previous-value"},
  };
  for (const Case &c : cases) {
    if (c.query) setenv("QUERY_STRING", c.query, 1); else unsetenv("QUERY_STRING");
    char sid[20];
    // The '#' fill makes every cleared byte visible. "previous-value" with its terminator covers
    // bytes 0 to 14, so a zero at 15 or 16 can only come from the call.
    std::memset(sid, '#', sizeof sid);
    std::strcpy(sid, "previous-value");
    EXPECT_EQ(GetSessionID(sid), 0);
    EXPECT_STREQ(sid, c.want) << (c.query ? c.query : "(unset)");
    // Without an ampersand, or without a query string, the buffer keeps its old text, so the
    // clearing is checked just for the other rows.
    if (std::strcmp(c.want, "previous-value") != 0) {
      // 17 bytes cleared, nothing beyond.
      for (int i = static_cast<int>(std::strlen(c.want)); i < 17; ++i) EXPECT_EQ(sid[i], '\0');
      EXPECT_EQ(sid[17], '#');
    }
  }
}

TEST(SessionBuffers, HoldTheirInitialContents) {
  // The explicit length takes in the whole array, so a terminator or any other extra byte after
  // the 62 characters would make the comparison fail.
  EXPECT_EQ(std::string(randomcode, sizeof randomcode),
            "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ");
  EXPECT_EQ(sizeof szListCmd, 5u);
  EXPECT_STREQ(szListCmd, "list");
  EXPECT_EQ(sizeof szList, 6u);
  EXPECT_STREQ(szList, "admin");
  EXPECT_EQ(sizeof szClient, 11520u);
  EXPECT_EQ(sizeof argv, 8u);
  EXPECT_EQ(sizeof ELEM_NAME, 4u);
  // ASSERT ends the test at the first nonzero byte rather than reporting up to 11520 of them.
  for (char c : szClient) ASSERT_EQ(c, 0);
  for (char c : argv) EXPECT_EQ(c, 0);
  for (char c : ELEM_NAME) EXPECT_EQ(c, 0);
}

}  // namespace
}  // namespace sessiontest
