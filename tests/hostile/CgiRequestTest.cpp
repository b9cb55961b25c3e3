// CGI requests a browser (or anything else on the network) may send:
// absurd lengths, megabyte query strings, zero and control bytes, and every
// form a "%" escape can take.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "OmCgi.h"
#include "hostile/HostileSupport.h"

namespace {

using hostile::Bounded;
using hostile::SetRequest;

const std::string kHeader = "Content-Type: text/plain\n\n";
constexpr const char *kForm = "application/x-www-form-urlencoded";
constexpr const char *kNoLength = "getcgivars(): No Content-Length was sent with thePOST request.";
constexpr const char *kNoMemory = "getcgivars(): Couldn't malloc for cgiinput.";
constexpr const char *kNoInput = "getcgivars(): Couldn't read CGI input from STDIN.";

// The fields as "name=value" lines, written by the child to stdout.
int PrintFields() {
  char **vars = getcgivars();
  for (int i = 0; vars[i] != nullptr; i += 2) {
    std::printf("%s=%s\n", vars[i], vars[i + 1]);
    std::free(vars[i]);
    std::free(vars[i + 1]);
  }
  std::free(vars);
  return 0;
}

omtest::Output Post(const std::string &length, const std::string &body) {
  return Bounded(
      20,
      [&] {
        SetRequest({{"REQUEST_METHOD", "POST"}, {"CONTENT_TYPE", kForm}, {"CONTENT_LENGTH", length}});
        return PrintFields();
      },
      body);
}

omtest::Output Get(const std::string &query) {
  return Bounded(20, [&] {
    SetRequest({{"REQUEST_METHOD", "GET"}, {"QUERY_STRING", query}});
    return PrintFields();
  });
}

TEST(HostileCgi, ContentLengthsThatCannotBeServedAreRefusedCleanly) {
  struct Case {
    const char *length;
    std::vector<const char *> messages;  // any one of them
  };
  const Case cases[] = {
      {"-5", {kNoLength}},
      {"-0", {kNoLength}},
      {"-99999999999999999999999", {kNoLength}},
      {"99999999999999999999999", {kNoLength}},   // does not fit any integer
      {"9223372036854775807", {kNoLength}},       // no room for the terminator
      // Fits a 64-bit size but no allocator serves it; on a 32-bit target
      // it does not fit the platform's sizes at all.
      {"9223372036854775806", {sizeof(std::size_t) < 8 ? kNoLength : kNoMemory}},
      {"1000000000000", sizeof(std::size_t) < 8 ? std::vector{kNoLength}
                                                : std::vector{kNoMemory, kNoInput}},  // overcommit policy
      {"10", {kNoInput}},                         // longer than the body
      {"  +0x10", {kNoLength}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.length);
    const auto r = Post(c.length, "a=b");
    EXPECT_EQ(r.status, 1);
    bool matched = false;
    for (const char *m : c.messages) matched |= r.out == kHeader + m + "\n";
    EXPECT_TRUE(matched) << r.out;
  }
}

TEST(HostileCgi, LeadingBlanksAndPlusSignStillGiveTheLength) {
  const auto r = Post(" \t+3junk", "a=bcdef");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "a=b\n");
}

TEST(HostileCgi, MegabyteQueryStrings) {
  const std::string big(1 << 20, 'x');
  auto r = Get("a=" + big);
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "a=" + big + "\n");

  std::string many;
  for (int i = 0; i < (1 << 20) / 4; ++i) many += "k=v&";
  r = Get(many);
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.out.size(), static_cast<size_t>((1 << 20) / 4 * 4));

  // A megabyte of separators and escapes only.
  r = Get(std::string(1 << 20, '&'));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  std::string escapes;
  for (int i = 0; i < (1 << 20) / 3; ++i) escapes += "%41";
  r = Get("e=" + escapes);
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "e=" + std::string((1 << 20) / 3, 'A') + "\n");
}

TEST(HostileCgi, ZeroAndControlBytes) {
  // A zero byte in a body ends the text there; the rest is ignored.
  auto r = Post("9", std::string("a=1\0b=2&c", 9));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "a=1\n");
  // Control bytes are data like any other.
  const std::string ctl = "\x01\x02\x1b\x7f\r\n\t";
  r = Post(std::to_string(ctl.size() + 2), "c=" + ctl);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "c=" + ctl + "\n");
  // An escaped zero byte ends the decoded name or value.
  r = Get("a%00b=x%00y&z=%00");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "a=x\nz=\n");
}

// The byte a well-formed "%" escape stands for, by the documented rule.
unsigned Expected(unsigned char a, unsigned char b) {
  auto digit = [](unsigned c) { return c > 64 ? (c & ~0x20u) - 55 : c - 48; };
  return (digit(a) * 16 + digit(b)) & 0xFF;
}

TEST(HostileCgi, EveryTwoCharacterEscape) {
  for (unsigned a = 0; a < 256; ++a) {
    for (unsigned b = 0; b < 256; ++b) {
      const char what[2] = {static_cast<char>(a), static_cast<char>(b)};
      ASSERT_EQ(static_cast<unsigned>(x2c(what)), Expected(static_cast<unsigned char>(a), static_cast<unsigned char>(b)));
      if (a == 0 || b == 0) continue;
      // Exactly sized heap text, so a read or write past it shows under ASan.
      char *text = static_cast<char *>(std::malloc(5));
      std::memcpy(text, (std::string("%") + what[0] + what[1] + "z").c_str(), 5);
      unescape_url(text);
      const unsigned byte = Expected(static_cast<unsigned char>(a), static_cast<unsigned char>(b));
      if (byte == 0) {
        ASSERT_STREQ(text, "");
      } else {
        ASSERT_EQ(static_cast<unsigned char>(text[0]), byte);
        ASSERT_STREQ(text + 1, "z");
      }
      std::free(text);
    }
  }
}

TEST(HostileCgi, TruncatedAndDoubledPercentForms) {
  const struct {
    const char *in, *out;
  } cases[] = {
      {"%", "%"},        {"%4", "%4"},      {"a%", "a%"},       {"a%4", "a%4"},
      {"%%", "%%"},      {"%%%", "E"},    {"%%41", "T1"},     {"%41%", "A%"},
      {"%41%4", "A%4"},  {"%zz", "S"},      {"%ZZ", "S"},       {"%ff", "\xff"},
      {"%2", "%2"},      {"%25%34%31", "%41"},  // decoded once only
      {"%-1", "\xd1"},   {"%\x80\x80", "\xd9"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.in);
    const size_t n = std::strlen(c.in) + 1;
    char *text = static_cast<char *>(std::malloc(n));
    std::memcpy(text, c.in, n);
    unescape_url(text);
    EXPECT_STREQ(text, c.out);
    std::free(text);
  }
}

TEST(HostileCgi, UrlValueAndSessionIdNeverPassTheirBuffers) {
  const std::string big(1 << 20, 'v');
  auto r = Bounded(20, [&] {
    setenv("QUERY_STRING", ("id=" + big + "&" + big).c_str(), 1);
    char *out = static_cast<char *>(std::malloc(4));
    GetUrlValue("id", out, 4);
    std::printf("[%s]", out);
    std::free(out);
    char *sid = static_cast<char *>(std::malloc(17));
    std::memset(sid, 'Q', 17);
    GetSessionID(sid);
    std::printf("[%s]", sid);
    std::free(sid);
    // Name lookups in a query of only separators and in one of only names.
    setenv("QUERY_STRING", std::string(1 << 20, '=').c_str(), 1);
    char small[4];
    GetUrlValue("id", small, sizeof small);
    std::printf("[%s]", small);
    setenv("QUERY_STRING", std::string(1 << 20, '&').c_str(), 1);
    std::memset(sid = static_cast<char *>(std::malloc(17)), 0, 17);
    GetSessionID(sid);
    std::printf("[%s]", sid);
    std::free(sid);
    return 0;
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "[vvv][" + std::string(16, 'v') + "][web][]");
}

}  // namespace
