// cost_bench --check-floors N: the floors give the library's output byte
// for byte on N random inputs of each kind (form fields of the query
// string; tables and templates with comments, "=" runs, lines without "=",
// lines past 1023 bytes, zero bytes, carriage returns, missing files).
// The first differences of each kind are shown with their input on stderr;
// stdout gets one line of counts, and any difference fails the run.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "OmCgi.h"
#include "bench/Inputs.h"
#include "bench/floor/FormFloor.h"
#include "bench/floor/TemplateFloor.h"

namespace bench {
namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

// Draws n characters from alphabet, a character listed twice being twice as likely. strlen sets k,
// so the alphabet can't hold a zero byte and must not be empty, or the modulo would divide by
// zero.
std::string Random(std::mt19937 &rng, const char *alphabet, std::size_t n) {
  const std::size_t k = std::strlen(alphabet);
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += alphabet[rng() % k];
  return s;
}

// The backslash is escaped too, as \x5c, so a printed \x0d can only mean a carriage return in the
// input. The loop takes unsigned bytes because a negative char would print as ffffff80 instead of
// 80.
std::string Escaped(const std::string &s) {
  std::string out;
  for (const unsigned char c : s) {
    if (c >= 32 && c < 127 && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char b[8];
      std::snprintf(b, sizeof b, "\\x%02x", c);
      out += b;
    }
  }
  return out;
}

// Parses one query three ways and compares the name/value pairs in order, so a swapped or repeated
// field counts as a difference. getcgivars and ParseContract read the environment set here, while
// ParseText gets the text directly.
bool CheckForm(const std::string &query, bool show) {
  setenv("REQUEST_METHOD", "GET", 1);
  setenv("QUERY_STRING", query.c_str(), 1);
  Fields lib, flr, con;
  char **vars = getcgivars();
  for (char **p = vars; *p != nullptr; p += 2) lib.emplace_back(p[0], p[1]);
  // Pairs are read in steps of two, but names and values are separate heap blocks, so freeing
  // steps by one. The strings were copied into lib before this.
  for (char **p = vars; *p != nullptr; ++p) std::free(*p);
  std::free(vars);
  floor_impl::Form form = floor_impl::ParseText(query.data(), query.size());
  for (std::size_t i = 0; i < form.count; ++i) flr.emplace_back(form.fields[i].name, form.fields[i].value);
  floor_impl::FreeForm(form);
  vars = floor_impl::ParseContract();
  for (char **p = vars; *p != nullptr; p += 2) con.emplace_back(p[0], p[1]);
  for (char **p = vars; *p != nullptr; ++p) std::free(*p);
  std::free(vars);
  if (lib == flr && lib == con) return true;
  if (!show) return false;
  std::fprintf(stderr, "form floor differs on \"%s\"\n", Escaped(query).c_str());
  for (const Fields *f : {&lib, &flr, &con}) {
    std::string line;
    for (const auto &[name, value] : *f) line += " [" + Escaped(name) + "|" + Escaped(value) + "]";
    std::fprintf(stderr, "  %s\n", line.c_str());
  }
  return false;
}

// The writer shared this descriptor's file offset, which now stands at the end of the output,
// hence the seek back to the start.
std::string Slurp(int fd) {
  std::string s;
  char buf[65536];
  lseek(fd, 0, SEEK_SET);
  for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) s.append(buf, static_cast<std::size_t>(n));
  return s;
}

// stdout and stderr of fn().
std::pair<std::string, std::string> Run(int (*fn)(const char *, const char *, const char *)) {
  // Text already buffered must reach the real stdout and stderr now, or it would land in the
  // temporary files and be compared.
  std::fflush(stdout);
  std::fflush(stderr);
  char o[] = "/tmp/omcgi-check-XXXXXX", e[] = "/tmp/omcgi-check-XXXXXX";
  const int out = mkstemp(o), err = mkstemp(e);
  if (out < 0 || err < 0) std::abort();
  // The names go at once; the files themselves last until their descriptors are closed below.
  unlink(o);
  unlink(e);
  const int saved_out = dup(1), saved_err = dup(2);
  dup2(out, 1);
  dup2(err, 2);
  const int rc = fn("page1.tbl", "page2.tbl", "page.html");
  // Must come before the descriptors are restored, or the buffered page would go to the real
  // stdout and be missing from the result.
  std::fflush(stdout);
  std::fflush(stderr);
  dup2(saved_out, 1);
  dup2(saved_err, 2);
  close(saved_out);
  close(saved_err);
  // The return code is put before the output, as in "0:<html>", so that comparing the pairs
  // compares it too.
  std::pair<std::string, std::string> r{std::to_string(rc) + ":" + Slurp(out), Slurp(err)};
  close(out);
  close(err);
  return r;
}

int Library(const char *a, const char *b, const char *t) { return OmPrintHTML(a, b, t); }

std::string RandomTable(std::mt19937 &rng) {
  std::string t;
  const int lines = static_cast<int>(rng() % 40);
  for (int i = 0; i < lines; ++i) {
    switch (rng() % 10) {
      case 0: t += Random(rng, " \t#=K1", rng() % 6); break;              // comments, blanks, "=" runs
      // 1000 to 2199 characters, so lines fall on both sides of the 1023-byte limit.
      case 1: t += Random(rng, "K12=x", 1000 + rng() % 1200); break;       // past 1023 bytes
      case 2: t += Random(rng, "K12", 1 + rng() % 3); break;               // no "="
      case 3: t += std::string("K1=a") + '\0' + "b"; break;                // a zero byte
      default:
        t += Random(rng, "=", rng() % 2) + Random(rng, "K12", 1 + rng() % 3) + "=" + Random(rng, "vw =\r%", rng() % 12);
    }
    // One line in eight gets no line end and runs into the next one, or ends the file without a
    // newline.
    if (rng() % 8 != 0) t += (rng() % 6 == 0) ? "\r\n" : "\n";
  }
  return t;
}

std::string RandomTemplate(std::mt19937 &rng) {
  std::string t;
  const int lines = static_cast<int>(rng() % 30);
  for (int i = 0; i < lines; ++i) {
    if (rng() % 12 == 0) {
      t += Random(rng, "ab%K1", 1000 + rng() % 1500);
    } else {
      const int parts = static_cast<int>(rng() % 5);
      // Runs of zero to three "%" around names from the tables' own alphabet give whole, broken
      // and adjacent markers, some of which match a key.
      for (int k = 0; k < parts; ++k) t += Random(rng, "ab <>", rng() % 5) + Random(rng, "%", rng() % 4) + Random(rng, "K12", rng() % 3);
      if (rng() % 20 == 0) t += '\0';
    }
    if (rng() % 10 != 0) t += '\n';
  }
  return t;
}

// Needs the sandbox as working directory, since the files are written and opened by relative
// names. All three are rewritten on each call, which also brings back one removed by the call
// before.
bool CheckPage(std::mt19937 &rng, bool show) {
  const std::string a = RandomTable(rng), b = RandomTable(rng), page = RandomTemplate(rng);
  WriteText("./page1.tbl", a);
  WriteText("./page2.tbl", b);
  WriteText("./page.html", page);
  // Now and then one of the files is missing.
  const unsigned gone = rng() % 16;
  // 0, 1 and 2 each remove one file and 3 to 15 remove none, so 3 rounds in 16 run with a file
  // missing.
  if (gone < 3) unlink(gone == 0 ? "page1.tbl" : gone == 1 ? "page2.tbl" : "page.html");
  if (Run(Library) == Run(floor_impl::PrintPage)) return true;
  if (!show) return false;
  std::fprintf(stderr, "page floor differs on tables \"%s\" / \"%s\", template \"%s\" (file %u gone)\n",
               Escaped(a).c_str(), Escaped(b).c_str(), Escaped(page).c_str(), gone);
  return false;
}

}  // namespace

int CheckFloors(int n) {
  const std::string root = NewRoot();
  // The fixed seed makes a run with the same n repeat its inputs, so a reported difference can be
  // reproduced.
  std::mt19937 rng(20261223);
  int forms = 0, pages = 0;
  for (int i = 0; i < n; ++i) {
    const std::string q = Random(rng, "ab1=&;%+2F4e", rng() % 40);
    if (!CheckForm(q, forms < 3)) ++forms;
    if (!CheckPage(rng, pages < 3)) ++pages;
  }
  RemoveRoot(root);
  // One line for the table: how many of the n inputs differed.
  std::printf("floors-differ forms=%d pages=%d of %d\n", forms, pages, n);
  return forms == 0 && pages == 0 ? 0 : 1;
}

}  // namespace bench
