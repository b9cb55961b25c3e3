// getcgivars, unescape_url, x2c, GetUrlValue and GetSessionID: for each
// case what the rules give, the model's answer and the library's answer.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "OmCgi.h"
#include "model/Models.h"
#include "support/Capture.h"

namespace {

using ommodel::CgiRequest;
using ommodel::Text;
using Texts = std::vector<std::string>;

// getcgivars in a child with exactly the request's environment; each text
// is followed by a zero byte on stdout.
omtest::Output Library(const CgiRequest &r) {
  return omtest::RunInChild(
      [&] {
        clearenv();
        const std::pair<const char *, const Text *> vars[] = {{"REQUEST_METHOD", &r.method},
                                                              {"CONTENT_TYPE", &r.content_type},
                                                              {"CONTENT_LENGTH", &r.content_length},
                                                              {"QUERY_STRING", &r.query}};
        for (const auto &[name, value] : vars)
          if (*value) setenv(name, (*value)->c_str(), 1);
        char **vars_out = getcgivars();
        for (char **p = vars_out; *p != nullptr; ++p) {
          std::fputs(*p, stdout);
          std::fputc('\0', stdout);
          std::free(*p);
        }
        std::free(vars_out);
        return 0;
      },
      r.body);
}

std::string Zeroed(const Texts &texts) {
  std::string s;
  for (const std::string &t : texts) s += t + '\0';
  return s;
}

std::string Page(const std::string &message) {
  return "Content-Type: text/plain\n\ngetcgivars(): " + message + "\n";
}

struct Case {
  CgiRequest request;
  Texts fields;      // when served
  std::string page;  // when refused
};

CgiRequest Get(const std::string &query) { return {"GET", {}, {}, query, {}}; }
CgiRequest Post(const std::string &body, const Text &length = std::nullopt,
                const Text &type = "application/x-www-form-urlencoded") {
  return {"POST", type, length ? length : std::to_string(body.size()), "ignored=1", body};
}

TEST(CgiModel, RequestsAsTheRulesGiveThem) {
  const std::vector<Case> cases = {
      // Values holding "=": never an escape.
      {Get("x=a=bc"), {"x", "a=bc"}, {}},
      {Get("x==41"), {"x", "=41"}, {}},
      {Get("next=welcome.cgi?lang=fr"), {"next", "welcome.cgi?lang=fr"}, {}},
      {Get("b64=QQ==xy"), {"b64", "QQ==xy"}, {}},
      {Get("x=k=v+w"), {"x", "k=v w"}, {}},
      {Post("raw=a=bc"), {"raw", "a=bc"}, {}},
      // Cutting and decoding.
      {Get("a=1&b=hello+world&c=50%25"), {"a", "1", "b", "hello world", "c", "50%"}, {}},
      {Get("a=1;b=2"), {"a", "1", "b", "2"}, {}},
      {Get("&a=1&&"), {"a", "1"}, {}},
      {Get("flag&=v&x="), {"flag", "", "", "v", "x", ""}, {}},
      {Get("a%3Db=c&q=1%2B1"), {"a=b", "c", "q", "1+1"}, {}},
      {Get("n=%41%4a%4A"), {"n", "AJJ"}, {}},
      // "+" becomes a blank before anything else, also inside an escape.
      {Get("x=%+1"), {"x", "\x01"}, {}},
      // An escape needs two characters inside its own name or value.
      {Get("a%4=%4&b%=%"), {"a%4", "%4", "b%", "%"}, {}},
      {Get("k%=1"), {"k%", "1"}, {}},
      {Get("v=x%00y"), {"v", "x"}, {}},
      // Runs longer than a block, with the text moved by an escape before
      // them, "+" and a cut inside the same 16 bytes, and runs that end on
      // a block's last byte.
      {Get("v=%41bcdefghijklmnopq+rs&w=xyz"), {"v", "Abcdefghijklmnopq rs", "w", "xyz"}, {}},
      {Get("v=%41bcd+fgh&ijklmnop=q+rstu%2Bvwxyz0123456789"),
       {"v", "Abcd fgh", "ijklmnop", "q rstu+vwxyz0123456789"}, {}},
      {Get("name%3Dlonger+than+a+block=value+longer+than+a+block%21;n=1"),
       {"name=longer than a block", "value longer than a block!", "n", "1"}, {}},
      {Get("abcdefghijklmnop=0123456789abcdef&0123456789abcdefghij=%20ABCDEFGHIJKLMNOPQRSTU+=+"),
       {"abcdefghijklmnop", "0123456789abcdef", "0123456789abcdefghij", " ABCDEFGHIJKLMNOPQRSTU = "}, {}},
      {Post(std::string("a=%41aaaaaaaaaaaaaaaaaaaa\0b=2&c=3aaaaaaaaaaaaaaaaaa", 49)), {"a", "Aaaaaaaaaaaaaaaaaaaaa"}, {}},
      {{"HEAD", {}, {}, "a=1", {}}, {"a", "1"}, {}},
      {{"GET", {}, {}, std::nullopt, {}}, {}, {}},
      {Post("&;&"), {}, {}},
      {Post("a=1&b=2", "3"), {"a", "1"}, {}},
      {Post(std::string("a=1\0b=2", 7)), {"a", "1"}, {}},
      {Post("a=1", " +3xyz", "APPLICATION/X-WWW-FORM-URLENCODED; CHARSET=UTF-8"), {"a", "1"}, {}},
      // Refusals, in the order of the checks.
      {{"get", {}, {}, "a=1", {}}, {}, Page("Unsupported REQUEST_METHOD.")},
      {{std::nullopt, {}, {}, "a=1", {}}, {}, Page("Unsupported REQUEST_METHOD.")},
      {Post("a=1", "3", "multipart/form-data"), {}, Page("Unsupported Content-Type.")},
      {Post("a=1", "3", "application/x-www-form-urlencoded;charset=utf-8"), {}, Page("Unsupported Content-Type.")},
      {Post("a=1", "3", std::nullopt), {}, Page("Unsupported Content-Type.")},
      {Post("a=1", "0"), {}, Page("No Content-Length was sent with thePOST request.")},
      {Post("a=1", "-3"), {}, Page("No Content-Length was sent with thePOST request.")},
      {{"POST", "application/x-www-form-urlencoded", std::nullopt, {}, "a=1"}, {}, Page("No Content-Length was sent with thePOST request.")},
      {Post("a=1", "4"), {}, Page("Couldn't read CGI input from STDIN.")},
      // length + 1 bytes is more than any object can have.
      {Post("a=1", std::to_string(PTRDIFF_MAX)), {}, Page("No Content-Length was sent with thePOST request.")},
      {Post("a=1", "99999999999999999999999"), {}, Page("No Content-Length was sent with thePOST request.")},
  };
  // The largest length a buffer can be asked for goes to the allocator,
  // which refuses it. Only the model here: the library's answer is pinned
  // by the hostile request tests, since a sanitizer's allocator also warns
  // on stderr (and on a 32-bit machine 2 GiB might be given).
  if (PTRDIFF_MAX > (1LL << 48))
    EXPECT_EQ(ommodel::GetCgiVars(Post("a=1", std::to_string(PTRDIFF_MAX - 1))).out,
              Page("Couldn't malloc for cgiinput."));
  for (const Case &c : cases) {
    SCOPED_TRACE(c.request.method.value_or("(none)") + " " + c.request.query.value_or("") + " " + c.request.body);
    const ommodel::CgiOutcome model = ommodel::GetCgiVars(c.request);
    const omtest::Output lib = Library(c.request);
    if (c.page.empty()) {
      EXPECT_FALSE(model.refused);
      EXPECT_EQ(model.texts, c.fields);
      EXPECT_EQ(lib.status, 0);
      EXPECT_EQ(lib.out, Zeroed(c.fields));
    } else {
      EXPECT_TRUE(model.refused);
      EXPECT_EQ(model.out, c.page);
      EXPECT_EQ(lib.status, 1);
      EXPECT_EQ(lib.out, c.page);
    }
    EXPECT_EQ(lib.err, "");
  }
}

TEST(CgiModel, EscapesAndInPlaceDecoding) {
  const std::pair<std::string, std::string> texts[] = {
      {"%41%4a%4A", "AJJ"}, {"a+b", "a+b"}, {"100%", "100%"}, {"%2", "%2"}, {"%%41", "T1"},
      {"%zz", "S"},         {"", ""},       {"%7e%7E", "~~"}, {"a%00b", "a"}, {"%ff%FF", "\xff\xff"},
  };
  for (const auto &[in, want] : texts) {
    std::string s = in;
    unescape_url(s.data());
    EXPECT_EQ(ommodel::Unescape(in), want) << in;
    EXPECT_EQ(std::string(s.c_str()), want) << in;
  }
  const std::pair<const char *, int> pairs[] = {{"00", 0}, {"41", 'A'}, {"ff", 255}, {"g0", 0},
                                                {"zz", 83}, {"%4", 84}, {"  ", 240}, {"\xff\xff", 40}};
  for (const auto &[in, want] : pairs) {
    EXPECT_EQ(ommodel::X2c(static_cast<unsigned char>(in[0]), static_cast<unsigned char>(in[1])), want) << in;
    EXPECT_EQ(x2c(in), want) << in;
  }
}

TEST(CgiModel, QueryValueAndSessionId) {
  struct Case {
    Text query;
    const char *name;
    unsigned size;
    std::string value;  // the text in the buffer
  } cases[] = {
      {"id=7&id=8", "id", 16, "7"},      {"x=1", "id", 16, "web"},         {"id=&y=2", "id", 16, "y"},
      {"id=a%20b", "id", 16, "a%20b"},   {"a=1&id", "id", 16, "web"},      {std::nullopt, "id", 16, "web"},
      {"", "id", 16, "web"},             {"id=123456789", "id", 4, "123"}, {"x=1", "id", 2, "w"},
      {"ID=1&id=2", "id", 16, "2"},      {"id=1+1", "id", 16, "1+1"},      {"=&id==9", "id", 16, "9"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.query.value_or("(unset)") + " " + c.name);
    if (c.query) setenv("QUERY_STRING", c.query->c_str(), 1); else unsetenv("QUERY_STRING");
    std::string buf(c.size, '\x5a');
    EXPECT_EQ(GetUrlValue(c.name, buf.data(), c.size), 0);
    const std::string model = ommodel::UrlValue(c.query, c.name, c.size);
    EXPECT_EQ(std::string(model.c_str()), c.value);
    EXPECT_EQ(buf, model);
  }
  const std::string before("untouched\0garbage", 17);
  const std::pair<Text, std::string> ids[] = {
      {"lang=en&0123456789abcdefXYZW", "0123456789abcdef"}, {"lang=en", "untouched"}, {std::nullopt, "untouched"},
      {"a&b&c", "c"}, {"a&", ""},
  };
  for (const auto &[query, want] : ids) {
    SCOPED_TRACE(query.value_or("(unset)"));
    if (query) setenv("QUERY_STRING", query->c_str(), 1); else unsetenv("QUERY_STRING");
    std::string sid = before;
    EXPECT_EQ(GetSessionID(sid.data()), 0);
    const std::string model = ommodel::SessionId(query, before);
    EXPECT_EQ(std::string(model.c_str()), want);
    EXPECT_EQ(sid, model);
  }
  unsetenv("QUERY_STRING");
}

}  // namespace
