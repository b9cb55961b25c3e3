// getcgivars in a child process with a prepared environment and stdin:
// field splitting and decoding, the request checks and their error pages.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "OmCgi.h"
#include "support/Capture.h"

namespace {

using Env = std::map<std::string, std::string>;
using Fields = std::vector<std::string>;  // name, value, name, value...

// Runs getcgivars with exactly `env` set; the child prints each text of
// the array on a line of its own (a NUL-free, newline-free test alphabet)
// and frees the array as a caller would.
omtest::Output RunCgi(const Env &env, const std::string &body = {}) {
  // The call runs in a child for two reasons: clearenv() must not strip the environment of the
  // test process, and a refused request ends the process inside getcgivars. The lambda itself
  // returns 0, so a status of 1 comes from that exit and not from this code.
  return omtest::RunInChild(
      [&] {
        clearenv();
        for (const auto &[k, v] : env) setenv(k.c_str(), v.c_str(), 1);
        char **vars = getcgivars();
        // A null pointer ends the array. The strings are separate allocations, so they are freed
        // one by one before the array that holds them.
        for (char **p = vars; *p != nullptr; ++p) {
          std::printf("%s\n", *p);
          std::free(*p);
        }
        std::free(vars);
        return 0;
      },
      body);
}

Fields Lines(const std::string &out) {
  Fields f;
  std::istringstream in(out);
  // An empty name or value prints as a blank line and is kept as an empty string: "flag" prints
  // "flag", then a blank line, and gives two entries. The newline at the end of the output adds no
  // further entry.
  for (std::string line; std::getline(in, line);) f.push_back(line);
  return f;
}

// A query of nullopt leaves QUERY_STRING unset, which is a different case from setting it to "".
// The result is nullopt when the child fails, so a refusal cannot pass for a request without
// fields, which gives an empty list.
std::optional<Fields> Get(const std::optional<std::string> &query, const std::string &method = "GET") {
  Env env{{"REQUEST_METHOD", method}};
  if (query) env["QUERY_STRING"] = *query;
  auto o = RunCgi(env);
  EXPECT_EQ(o.err, "");
  if (o.status != 0) return std::nullopt;
  return Lines(o.out);
}

std::string Page(const std::string &message) { return "Content-Type: text/plain\n\ngetcgivars(): " + message + "\n"; }

// Splitting comes before decoding, and a field is cut at its first "=". So "x=%3D=%3D" splits into
// x and "%3D=%3D", which decodes to "===", while the coded "=" in "a%3Db=c" stays part of the
// name.
TEST(GetCgiVars, QueryStringFields) {
  const std::vector<std::pair<std::string, Fields>> cases = {
      {"a=1&b=hello+world&c=50%25", {"a", "1", "b", "hello world", "c", "50%"}},
      {"a=1;b=2", {"a", "1", "b", "2"}},
      {"a=1&&b=2", {"a", "1", "b", "2"}},
      {"&a=1&", {"a", "1"}},
      {"&;&", {}},
      {"", {}},
      {"flag", {"flag", ""}},
      {"flag=", {"flag", ""}},
      {"=v", {"", "v"}},
      {"x=a=b", {"x", "a=b"}},
      // A "=" inside a value is text, never the start of an escape.
      {"x=a=bc", {"x", "a=bc"}},
      {"x==41", {"x", "=41"}},
      {"next=welcome.cgi?lang=fr", {"next", "welcome.cgi?lang=fr"}},
      {"b64=QQ==xy", {"b64", "QQ==xy"}},
      {"x=k=v+w", {"x", "k=v w"}},
      {"x=%3D=%3D", {"x", "==="}},
      {"x=a=%41=", {"x", "a=A="}},
      {"a%3Db=c", {"a=b", "c"}},
      {"k=%26%3B", {"k", "&;"}},
      {"q=1%2B1", {"q", "1+1"}},
      {"q=1+1", {"q", "1 1"}},
      {"n=%41%4a%4A", {"n", "AJJ"}},
      // Truncated escapes stay as they are.
      {"a=%4", {"a", "%4"}},
      {"a=%", {"a", "%"}},
      {"a%=1%", {"a%", "1%"}},
      // %00 ends the decoded text there.
      {"a=x%00y", {"a", "x"}},
      {"b=\x80\xff%FE", {"b", "\x80\xff\xfe"}},
  };
  for (const auto &[query, want] : cases) EXPECT_EQ(Get(query), want) << query;
  EXPECT_EQ(Get(std::nullopt), Fields{});
  EXPECT_EQ(Get("a=1", "HEAD"), (Fields{"a", "1"}));
}

TEST(GetCgiVars, ManyFieldsInOrder) {
  std::string query;
  Fields want;
  // Values are seven times the index (f2=14), so a value paired with the wrong name shows up in
  // the comparison.
  for (int i = 0; i < 300; ++i) {
    query += (i ? "&f" : "f") + std::to_string(i) + "=" + std::to_string(i * 7);
    want.push_back("f" + std::to_string(i));
    want.push_back(std::to_string(i * 7));
  }
  EXPECT_EQ(Get(query), want);

  // A 1 MiB query string.
  std::string big;
  while (big.size() < (1u << 20)) big += "k=v&";
  auto got = Get(big);
  ASSERT_TRUE(got);
  // Each "k=v&" is 4 bytes, so the string holds 262144 pairs and the array 524288 texts. The "&"
  // at the very end must not add an empty field.
  EXPECT_EQ(got->size(), 2 * ((1u << 20) / 4));
}

// Method names are compared with their case, so "get" and "Post" are refused although GET and POST
// are served. An empty method and a missing one get the same page.
TEST(GetCgiVars, RefusedMethods) {
  for (const std::optional<std::string> method : {std::optional<std::string>("get"), std::optional<std::string>("Post"),
                                                  std::optional<std::string>("PUT"), std::optional<std::string>("")}) {
    Env env{{"QUERY_STRING", "a=1"}};
    if (method) env["REQUEST_METHOD"] = *method;
    auto o = RunCgi(env);
    EXPECT_EQ(o.status, 1) << *method;
    EXPECT_EQ(o.out, Page("Unsupported REQUEST_METHOD.")) << *method;
    EXPECT_EQ(o.err, "");
  }
  auto o = RunCgi({});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, Page("Unsupported REQUEST_METHOD."));
}

// A type or length of nullopt leaves that variable out of the environment, as opposed to setting
// it to an empty text.
struct PostCase {
  std::optional<std::string> type;
  std::optional<std::string> length;
  std::string body;
  std::string out;  // the printed fields, or the error page
  int status;
};

TEST(GetCgiVars, PostRequests) {
  const std::string form = "application/x-www-form-urlencoded";
  // The type is checked before the length: the row with neither reports the type. A length that
  // comes out as zero, negative or too large for the number gets the same page as a missing one,
  // while a length beyond the end of the body fails later, at the read.
  const std::vector<PostCase> cases = {
      {form, "7", "a=1&b=2", "a\n1\nb\n2\n", 0},
      {form, "8", "raw=a=bc", "raw\na=bc\n", 0},
      {"APPLICATION/X-WWW-FORM-URLENCODED", "3", "a=1", "a\n1\n", 0},
      {form + "; charset=utf-8", "3", "a=1", "a\n1\n", 0},
      {form + "; CHARSET=UTF-8", "3", "a=1", "a\n1\n", 0},
      // The length is read like atoi: blanks, a sign, digits up to the first other.
      {form, " +3xyz", "a=1", "a\n1\n", 0},
      // Only length bytes are read; a zero byte ends the input.
      {form, "3", "a=1&b=2", "a\n1\n", 0},
      {form, "7", std::string("a=1\0b=2", 7), "a\n1\n", 0},
      {form, "1", "&", "", 0},
      {"multipart/form-data", "3", "a=1", Page("Unsupported Content-Type."), 1},
      {form + ";charset=utf-8", "3", "a=1", Page("Unsupported Content-Type."), 1},
      {std::nullopt, std::nullopt, "a=1", Page("Unsupported Content-Type."), 1},
      {form, std::nullopt, "a=1", Page("No Content-Length was sent with thePOST request."), 1},
      {form, "0", "a=1", Page("No Content-Length was sent with thePOST request."), 1},
      {form, "abc", "a=1", Page("No Content-Length was sent with thePOST request."), 1},
      {form, "-1", "a=1", Page("No Content-Length was sent with thePOST request."), 1},
      {form, "99999999999999999999999", "a=1", Page("No Content-Length was sent with thePOST request."), 1},
      {form, "8", "a=1&b=2", Page("Couldn't read CGI input from STDIN."), 1},
  };
  for (const PostCase &c : cases) {
    // A query string is set in all rows, so a POST that took fields from it as well would print q
    // and fail the comparison.
    Env env{{"REQUEST_METHOD", "POST"}, {"QUERY_STRING", "q=ignored"}};
    if (c.type) env["CONTENT_TYPE"] = *c.type;
    if (c.length) env["CONTENT_LENGTH"] = *c.length;
    auto o = RunCgi(env, c.body);
    EXPECT_EQ(o.out, c.out) << c.type.value_or("-") << " / " << c.length.value_or("-");
    EXPECT_EQ(o.status, c.status);
    EXPECT_EQ(o.err, "");
  }
}

TEST(UnescapeUrl, InPlace) {
  // "+" stays as it is here, since turning it into a blank is not part of unescape_url. Digits are
  // not checked: in "%%41" the first "%" takes "%4" as its two digits, which gives 84 or "T", and
  // the "1" is left over.
  const std::pair<std::string, std::string> cases[] = {
      {"%41%4a%4A", "AJJ"}, {"a+b", "a+b"}, {"100%", "100%"}, {"%2", "%2"},
      {"%%41", "T1"},       {"%zz", "S"}, {"", ""},        {"%7e%7E", "~~"},
  };
  for (const auto &[in, want] : cases) {
    std::string s = in;
    unescape_url(s.data());
    // The text shrinks in place while the size of s stays the same, so the result is read up to
    // its zero byte through c_str().
    EXPECT_EQ(std::string(s.c_str()), want) << in;
  }
}

TEST(X2c, DigitArithmetic) {
  // Characters that are not hex digits go through the same sums, cut to a byte. With g counted as
  // 16, "g0" makes 256, which leaves 0; "zz" makes 35 * 16 + 35 = 595, which leaves 83. "ff" must
  // compare as 255 and not as -1.
  const std::pair<const char *, int> cases[] = {
      {"00", 0}, {"41", 'A'}, {"ff", 255}, {"FF", 255}, {"7f", 127}, {"g0", 0}, {"zz", 83}, {"%4", 84},
  };
  for (const auto &[in, want] : cases) EXPECT_EQ(x2c(in), want) << in;
}

}  // namespace
