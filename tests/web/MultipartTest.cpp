// OmReadMultipart in a child process with a prepared environment and
// stdin: the parts and data it hands over, its refusals, how much of stdin
// it reads, and the same result whatever the size of the caller's buffer.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "OmCgi.h"
#include "support/Capture.h"

namespace {

using Env = std::map<std::string, std::string>;

const std::string kType = "multipart/form-data; boundary=XyZ";

// The length is that of the body. Tests that need the two to differ change the map afterwards or
// send other input.
Env Post(const std::string &body, const std::string &type = kType) {
  return {{"REQUEST_METHOD", "POST"}, {"CONTENT_TYPE", type}, {"CONTENT_LENGTH", std::to_string(body.size())}};
}

// The child writes one line per part ("P name|filename|has|type"), the data
// of each part escaped on the next line ("D ..."), then the result and how
// many bytes of stdin were left unread.
std::string Read(const Env &env, const std::string &input, unsigned size = 4096) {
  const auto o = omtest::RunInChild(
      [&] {
        clearenv();
        for (const auto &[k, v] : env) setenv(k.c_str(), v.c_str(), 1);
        // Static storage starts the struct zeroed, and no set-up call precedes the first read. The
        // struct carries the state from call to call; a new child for each Read() gives a new one.
        static OmMultipart m;
        std::vector<unsigned char> buf(size);
        std::string data;
        bool open = false;
        int r;
        unsigned got;
        // Data is gathered and printed once per part, so the output does not depend on how many
        // calls delivered it. A part without data still prints "D ", while nothing is printed
        // before the first part.
        auto flush = [&] {
          if (!open) return;
          std::printf("D ");
          for (unsigned char c : data) {
            // The backslash is escaped too, so data that happens to contain the text "\x0d" cannot
            // be mistaken for an escaped carriage return.
            if (c >= 0x20 && c < 0x7F && c != '\\')
              std::putchar(c);
            else
              std::printf("\\x%02x", c);
          }
          std::printf("\n");
          data.clear();
        };
        // Parts and data give positive results; the end and both refusals do not, and they stop
        // the loop.
        while ((r = OmReadMultipart(&m, buf.data(), size, &got)) > 0) {
          if (r == OM_MULTIPART_PART) {
            // Nothing announces the end of a part, so the next part or the end of the loop closes
            // it.
            flush();
            open = true;
            std::printf("P %s|%s|%d|%s\n", m.name, m.filename, m.has_filename, m.type);
          } else {
            // A data result must carry at least one byte and no more than the buffer holds. The
            // extra line makes the comparison with the expected text fail.
            if (got == 0 || got > size) std::printf("WRONG COUNT %u\n", got);
            data.append(reinterpret_cast<char *>(buf.data()), got);
          }
        }
        // This also runs after a refusal, so data handed over before the error is part of the
        // expected text.
        flush();
        // Bytes the reader took beyond the declared length would be missing from this count.
        long rest = 0;
        while (std::getchar() != EOF) ++rest;
        std::printf("%s rest=%ld\n", r == OM_MULTIPART_END ? "END" : r == OM_MULTIPART_BAD ? "BAD" : "NOTFORM",
                    rest);
        return 0;
      },
      input);
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(o.status, 0);
  return o.out;
}

struct Case {
  const char *what;
  std::string body;
  std::string expected;
};

std::string Repeat(const std::string &piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(Multipart, WellFormedBodies) {
  const std::vector<Case> cases = {
      {"a field and a file, as a browser sends them",
       "--XyZ\r\nContent-Disposition: form-data; name=\"note\"\r\n\r\nhello\r\n"
       "--XyZ\r\nContent-Disposition: form-data; name=\"image\"; filename=\"osd.bin\"\r\n"
       "Content-Type: application/octet-stream\r\n\r\n\x01\x02\r\n\xff\r\n--XyZ--\r\n",
       "P note||0|\nD hello\nP image|osd.bin|1|application/octet-stream\nD \\x01\\x02\\x0d\\x0a\\xff\nEND rest=0\n"},
      {"a field after a file has neither its file name nor its type",
       "--XyZ\r\nContent-Disposition: form-data; name=\"image\"; filename=\"osd.bin\"\r\n"
       "Content-Type: application/octet-stream\r\n\r\nab\r\n"
       "--XyZ\r\nContent-Disposition: form-data; name=\"note\"\r\n\r\nhello\r\n--XyZ--\r\n",
       "P image|osd.bin|1|application/octet-stream\nD ab\nP note||0|\nD hello\nEND rest=0\n"},
      {"a preamble and an epilogue are dropped",
       "ignored\r\n--XyZ\r\nContent-Disposition: form-data; name=a\r\n\r\n1\r\n--XyZ--\r\nepilogue --XyZ",
       "P a||0|\nD 1\nEND rest=0\n"},
      {"blanks after a boundary (transport padding)",
       "--XyZ \t\r\nContent-Disposition: form-data; name=a\r\n\r\n1\r\n--XyZ\t\r\n"
       "Content-Disposition: form-data; name=b\r\n\r\n\r\n--XyZ--",
       "P a||0|\nD 1\nP b||0|\nD \nEND rest=0\n"},
      {"header names and the disposition in any case, other headers ignored",
       "--XyZ\r\ncontent-DISPOSITION:FORM-DATA ; Name = \"x y\" ;FILENAME=\"\"; size=3\r\n"
       "X-Other: whatever\r\ncontent-type:  text/plain  \r\n\r\nabc\r\n--XyZ--",
       "P x y||1|text/plain\nD abc\nEND rest=0\n"},
      {"text that only starts like a delimiter stays data",
       "--XyZ\r\nContent-Disposition: form-data; name=a\r\n\r\n\r\n--XyY\r\n--Xy\r\n-XyZ\n--XyZ\r\n--XyZ--",
       "P a||0|\nD \\x0d\\x0a--XyY\\x0d\\x0a--Xy\\x0d\\x0a-XyZ\\x0a--XyZ\nEND rest=0\n"},
      {"no part at all", "--XyZ--", "END rest=0\n"},
      {"an epilogue longer than the buffer", "--XyZ--\r\n" + std::string(3 * OM_MULTIPART_BUFFER_SIZE, 'e'),
       "END rest=0\n"},
      {"a backslash and bytes above ASCII in a quoted file name",
       "--XyZ\r\nContent-Disposition: form-data; name=\"f\"; filename=\"C:\\a\\\xc3\xa9.bin\"\r\n\r\n\r\n--XyZ--",
       "P f|C:\\a\\\xc3\xa9.bin|1|\nD \nEND rest=0\n"},
      {"a name of 63 bytes fits",
       "--XyZ\r\nContent-Disposition: form-data; name=" + std::string(63, 'n') + "\r\n\r\n\r\n--XyZ--",
       "P " + std::string(63, 'n') + "||0|\nD \nEND rest=0\n"},
      {"a file name of 255 bytes is kept whole",
       "--XyZ\r\nContent-Disposition: form-data; name=f; filename=" + std::string(251, 'a') + ".bin\r\n\r\n\r\n--XyZ--",
       "P f|" + std::string(251, 'a') + ".bin|1|\nD \nEND rest=0\n"},
      {"a longer file name is cut, its extension kept",
       "--XyZ\r\nContent-Disposition: form-data; name=f; filename=" + std::string(252, 'a') + ".bin\r\n\r\n\r\n--XyZ--",
       "P f|" + std::string(248, 'a') + "....bin|1|\nD \nEND rest=0\n"},
      {"a name of 84 three-byte characters is cut between characters",
       "--XyZ\r\nContent-Disposition: form-data; name=f; filename=\"" + Repeat("\xe5\x9b\xbe", 84) + ".bin\"\r\n\r\n\r\n--XyZ--",
       "P f|" + Repeat("\xe5\x9b\xbe", 82) + "....bin|1|\nD \nEND rest=0\n"},
      {"a long name without extension is cut at its end",
       "--XyZ\r\nContent-Disposition: form-data; name=f; filename=" + std::string(300, 'b') + "\r\n\r\n\r\n--XyZ--",
       "P f|" + std::string(252, 'b') + "...|1|\nD \nEND rest=0\n"},
      {"a header line of 1024 bytes is read",
       "--XyZ\r\nContent-Disposition: form-data; name=a\r\nX: " + std::string(1021, 'v') + "\r\n\r\n\r\n--XyZ--",
       "P a||0|\nD \nEND rest=0\n"},
  };
  for (const auto &c : cases) {
    for (unsigned size : {1u, 3u, 64u, 4096u, 70000u}) {
      SCOPED_TRACE(std::string(c.what) + ", buffer of " + std::to_string(size));
      EXPECT_EQ(Read(Post(c.body), c.body, size), c.expected);
    }
  }
}

TEST(Multipart, MalformedBodiesAreRefused) {
  // The head stops before the blank line that ends the headers, so a case can add header lines or
  // close them with "\r\n". Its first 7 characters are the boundary line, and head.substr(7) is
  // the Content-Disposition line alone.
  const std::string head = "--XyZ\r\nContent-Disposition: form-data; name=a\r\n";
  // A part is reported after its headers have been read to the end, so an error in them gives BAD
  // without a P line. An error after that point comes once the part and its data are out. The
  // input is used up in both cases, hence rest=0.
  const std::vector<Case> cases = {
      {"no closing boundary", head + "\r\nabc", "P a||0|\nD \nBAD rest=0\n"},
      {"no first boundary", "abc\r\n", "BAD rest=0\n"},
      {"no Content-Disposition", "--XyZ\r\nContent-Type: text/plain\r\n\r\n\r\n--XyZ--", "BAD rest=0\n"},
      {"another disposition", "--XyZ\r\nContent-Disposition: attachment; name=a\r\n\r\n\r\n--XyZ--", "BAD rest=0\n"},
      {"no name", "--XyZ\r\nContent-Disposition: form-data; filename=a\r\n\r\n\r\n--XyZ--", "BAD rest=0\n"},
      {"the name twice", "--XyZ\r\nContent-Disposition: form-data; name=a; name=b\r\n\r\n\r\n--XyZ--", "BAD rest=0\n"},
      {"Content-Disposition twice", head + head.substr(7) + "\r\n\r\n--XyZ--", "BAD rest=0\n"},
      {"a folded header", head + " ; filename=x\r\n\r\n\r\n--XyZ--", "BAD rest=0\n"},
      {"a header without colon", head + "Oops\r\n\r\n\r\n--XyZ--", "BAD rest=0\n"},
      {"a bare line feed in a header", head + "X: a\nb\r\n\r\n\r\n--XyZ--", "BAD rest=0\n"},
      {"a header line of 1025 bytes", head + "X: " + std::string(1022, 'v') + "\r\n\r\n\r\n--XyZ--", "BAD rest=0\n"},
      {"a name of 64 bytes", "--XyZ\r\nContent-Disposition: form-data; name=" + std::string(64, 'n') + "\r\n\r\n\r\n--XyZ--",
       "BAD rest=0\n"},
      {"an unclosed quote", "--XyZ\r\nContent-Disposition: form-data; name=\"a\r\n\r\n\r\n--XyZ--", "BAD rest=0\n"},
      {"a trailing semicolon", "--XyZ\r\nContent-Disposition: form-data; name=a;\r\n\r\n\r\n--XyZ--", "BAD rest=0\n"},
      {"a boundary followed by other text", head + "\r\n1\r\n--XyZx\r\n", "P a||0|\nD 1\nBAD rest=0\n"},
      {"a boundary followed by a bare line feed", "--XyZ\n" + head.substr(7) + "\r\n\r\n--XyZ--", "BAD rest=0\n"},
      {"headers that never end", head + "X: 1\r\n", "BAD rest=0\n"},
  };
  for (const auto &c : cases) {
    for (unsigned size : {1u, 4096u}) {
      SCOPED_TRACE(std::string(c.what) + ", buffer of " + std::to_string(size));
      EXPECT_EQ(Read(Post(c.body), c.body, size), c.expected);
    }
  }
}

TEST(Multipart, RequestsThatAreNotMultipartForms) {
  // This body is a valid form without parts, so a refusal can only come from the environment.
  const std::string body = "--XyZ--";
  const std::string len = std::to_string(body.size());
  // The length must be digits alone: "7 " is refused here, although getcgivars would read it as 7.
  // A boundary given twice is refused even when both are the same.
  const std::vector<std::pair<const char *, Env>> cases = {
      {"GET", {{"REQUEST_METHOD", "GET"}, {"CONTENT_TYPE", kType}, {"CONTENT_LENGTH", len}}},
      {"no method", {{"CONTENT_TYPE", kType}, {"CONTENT_LENGTH", len}}},
      {"a urlencoded form",
       {{"REQUEST_METHOD", "POST"}, {"CONTENT_TYPE", "application/x-www-form-urlencoded"}, {"CONTENT_LENGTH", len}}},
      {"no content type", {{"REQUEST_METHOD", "POST"}, {"CONTENT_LENGTH", len}}},
      {"no boundary", {{"REQUEST_METHOD", "POST"}, {"CONTENT_TYPE", "multipart/form-data"}, {"CONTENT_LENGTH", len}}},
      {"an empty boundary",
       {{"REQUEST_METHOD", "POST"}, {"CONTENT_TYPE", "multipart/form-data; boundary=\"\""}, {"CONTENT_LENGTH", len}}},
      {"a boundary of 71 characters",
       {{"REQUEST_METHOD", "POST"},
        {"CONTENT_TYPE", "multipart/form-data; boundary=" + std::string(71, 'b')},
        {"CONTENT_LENGTH", len}}},
      {"a boundary that ends with a blank",
       {{"REQUEST_METHOD", "POST"}, {"CONTENT_TYPE", "multipart/form-data; boundary=\"ab \""}, {"CONTENT_LENGTH", len}}},
      {"a character outside the boundary alphabet",
       {{"REQUEST_METHOD", "POST"}, {"CONTENT_TYPE", "multipart/form-data; boundary=a#b"}, {"CONTENT_LENGTH", len}}},
      {"two boundaries",
       {{"REQUEST_METHOD", "POST"},
        {"CONTENT_TYPE", "multipart/form-data; boundary=XyZ; boundary=XyZ"},
        {"CONTENT_LENGTH", len}}},
      {"no length", {{"REQUEST_METHOD", "POST"}, {"CONTENT_TYPE", kType}}},
      {"a negative length", {{"REQUEST_METHOD", "POST"}, {"CONTENT_TYPE", kType}, {"CONTENT_LENGTH", "-7"}}},
      {"a length with other text", {{"REQUEST_METHOD", "POST"}, {"CONTENT_TYPE", kType}, {"CONTENT_LENGTH", "7 "}}},
      {"a length of 19 digits",
       {{"REQUEST_METHOD", "POST"}, {"CONTENT_TYPE", kType}, {"CONTENT_LENGTH", std::string(19, '1')}}},
  };
  for (const auto &[what, env] : cases) {
    SCOPED_TRACE(what);
    // All 7 bytes must still be on stdin: such a request is turned down before its body is
    // touched, so a caller can still hand it to another reader.
    EXPECT_EQ(Read(env, body), "NOTFORM rest=" + std::to_string(body.size()) + "\n");
  }
}

TEST(Multipart, BoundaryForms) {
  // The type and the parameter name match in any case, and other parameters are passed over.
  // Quotes are not part of the boundary, but leading dashes are, so the browser's form has two
  // more in the body. 70 characters is the longest accepted; 71 is refused above.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"multipart/form-data; boundary=\"a b:c?d=e\"", "a b:c?d=e"},
      {"MULTIPART/FORM-DATA;BOUNDARY=q", "q"},
      {"multipart/form-data; charset=utf-8; boundary=----WebKitFormBoundary7MA4YWxkTrZu0gW", "----WebKitFormBoundary7MA4YWxkTrZu0gW"},
      {"multipart/form-data; boundary=" + std::string(70, 'z'), std::string(70, 'z')},
  };
  for (const auto &[type, boundary] : cases) {
    SCOPED_TRACE(type);
    const std::string body = "--" + boundary + "\r\nContent-Disposition: form-data; name=a\r\n\r\nv\r\n--" + boundary + "--";
    EXPECT_EQ(Read(Post(body, type), body), "P a||0|\nD v\nEND rest=0\n");
  }
}

TEST(Multipart, ReadsNoFurtherThanTheLength) {
  const std::string body = "--XyZ\r\nContent-Disposition: form-data; name=a\r\n\r\nv\r\n--XyZ--\r\n";
  // The 12 bytes left over are exactly "NEXT REQUEST".
  EXPECT_EQ(Read(Post(body), body + "NEXT REQUEST"), "P a||0|\nD v\nEND rest=12\n");
  // A length shorter than the body cuts it: the closing boundary is never seen.
  Env cut = Post(body);
  // The boundary line takes 7 bytes and the header text 38, so 40 bytes end inside the header and
  // no part is reported.
  cut["CONTENT_LENGTH"] = "40";
  EXPECT_EQ(Read(cut, body), "BAD rest=" + std::to_string(body.size() - 40) + "\n");
  // A body shorter than its length is refused.
  Env longer = Post(body);
  // The missing byte lies after the closing boundary, so the part arrives whole and the refusal
  // replaces the end.
  longer["CONTENT_LENGTH"] = std::to_string(body.size() + 1);
  EXPECT_EQ(Read(longer, body), "P a||0|\nD v\nBAD rest=0\n");
}

// A large file whose data is full of near-delimiters comes through whole,
// and at its part's start max_rest is its exact size when it is the last.
TEST(Multipart, LargeFileThroughASmallBuffer) {
  // The fixed seed gives the same file on each run, so a failure can be repeated.
  std::mt19937 rng(7);
  std::string file;
  const char *pieces[] = {"\r\n--XyZ", "\r\n", "\r", "-", "XyZ", "\r\n--Xy"};
  while (file.size() < 300000) {
    if (rng() % 4 == 0)
      file += pieces[rng() % 6];
    else
      file += static_cast<char>(rng());
    // A complete delimiter would end the part early, so its last byte is changed. Looking at the
    // end after each addition is enough: "Z" occurs in the pieces only as a last character, so a
    // delimiter can be completed only there. Near misses such as "\r\n--Xy" stay in.
    if (file.size() >= 7 && file.compare(file.size() - 7, 7, "\r\n--XyZ") == 0) file.back() = 'Q';
  }
  const std::string body = "--XyZ\r\nContent-Disposition: form-data; name=image; filename=a.bin\r\n\r\n" + file +
                           "\r\n--XyZ--\r\n";
  const auto o = omtest::RunInChild(
      [&] {
        clearenv();
        for (const auto &[k, v] : Post(body)) setenv(k.c_str(), v.c_str(), 1);
        static OmMultipart m;
        unsigned char buf[1000];
        unsigned got;
        std::string data;
        long long first_rest = -1;
        int r;
        while ((r = OmReadMultipart(&m, buf, sizeof buf, &got)) > 0) {
          if (r == OM_MULTIPART_PART) first_rest = m.max_rest;
          if (r == OM_MULTIPART_DATA) data.append(reinterpret_cast<char *>(buf), got);
          // The bound must not drop below zero after any call; status 3 tells this failure from
          // the others.
          if (m.max_rest < 0) return 3;
        }
        // The file holds zero bytes, so it is written by length. The last result and the bound
        // follow it, set apart by "|".
        std::fwrite(data.data(), 1, data.size(), stdout);
        std::printf("|%d|%lld", r, first_rest);
        return 0;
      },
      body);
  ASSERT_EQ(o.status, 0);
  // 11 bytes follow the file, and the closing delimiter "\r\n--XyZ--" accounts for 9 of them. The
  // final line break cannot be told from data yet, so max_rest is 2 above the file size. Comparing
  // inside EXPECT_TRUE keeps 300000 bytes of binary out of a failure message.
  EXPECT_TRUE(o.out == file + "|0|" + std::to_string(file.size() + 2)) << "the file differs";
}

// Every place of the delimiter against the reader's buffer: a delimiter
// cut by the end of what was read so far is still found, and no byte of
// it leaks into the data.
TEST(Multipart, DelimiterAcrossTheBufferEdge) {
  const std::string head = "--XyZ\r\nContent-Disposition: form-data; name=a\r\n\r\n";
  // The data ends between 20 bytes before the buffer size and 19 bytes after it, counted with the
  // head. The 9 bytes of "\r\n--XyZ--" thus move from wholly before that edge, over all cuts
  // through them, to wholly behind it.
  for (std::size_t n = OM_MULTIPART_BUFFER_SIZE - head.size() - 20; n < OM_MULTIPART_BUFFER_SIZE - head.size() + 20;
       ++n) {
    SCOPED_TRACE("data of " + std::to_string(n) + " bytes");
    const std::string body = head + std::string(n, 'd') + "\r\n--XyZ--";
    EXPECT_EQ(Read(Post(body), body, 70000), "P a||0|\nD " + std::string(n, 'd') + "\nEND rest=0\n");
  }
}

}  // namespace
