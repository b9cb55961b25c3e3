// The fault sweep of the readers: key/value lists and single values, page
// templates, the page language, the form fields of GET and POST, the
// multipart reader, and the two configuration operations that read the
// support file (the support reset and the model refresh). Each operation
// runs once to count its calls by kind, then once for every fault those
// calls can meet (each occurrence failed with each errno the kernel can
// return there, each transfer cut short, the process killed before each
// call), each run in a process of its own. The outcomes a row allows come
// from the rules of the operation: success only with the whole result,
// failure with the message of the step that failed and errno its cause,
// nothing changed that the caller sees; afterwards the next normal
// operation gives the whole result again. No run may return with a
// descriptor left open. The two configuration rows try the calls of the
// support file's read; their load and store are the flash layer's and are
// swept with it.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

#include "OmCgi.h"
#include "OmCgiHost.h"
#include "support/Capture.h"
#include "support/Sandbox.h"
#include "support/Sweep.h"

namespace {

using omtest::Fault;
using omtest::PartyEnd;
using omtest::ReadFile;
using omtest::WriteFile;
using namespace std::string_literals;

// What one run of an operation showed its caller.
struct Seen {
  PartyEnd end;
  std::string out, err;
  bool leaks = false;  // the operation returned with descriptors left open
};

std::string Show(const Seen &s) {
  return "finished=" + std::to_string(s.end.finished) + " result=" + std::to_string(s.end.result) +
         " errno=" + std::to_string(s.end.err) + " signal=" + std::to_string(s.end.signal) +
         " status=" + std::to_string(s.end.status) + "\nout=[" + s.out + "]\nerr=[" + s.err + "]";
}

bool Same(const Seen &a, const Seen &b) {
  return a.end.finished == b.end.finished && a.end.result == b.end.result && a.end.status == b.end.status &&
         a.end.signal == b.end.signal && a.out == b.out && a.err == b.err;
}

bool IsAlloc(int call) {
  return call == OMHOST_CALL_MALLOC || call == OMHOST_CALL_CALLOC || call == OMHOST_CALL_REALLOC;
}
// The errno a failure must leave: the failed call's, ENOMEM for an allocation.
int Cause(const Fault &f) { return IsAlloc(f.call) ? ENOMEM : f.err; }
bool IsOpen(int call) { return call == OMHOST_CALL_OPEN || call == OMHOST_CALL_FSTAT; }
bool IsRead(int call) { return call == OMHOST_CALL_READ || call == OMHOST_CALL_LSEEK; }
// A fault that the rules say changes nothing for a reader: a retried
// interruption, a short transfer that is read on, the close of a file only
// read.
bool Harmless(const Fault &f) {
  return f.err == EINTR || f.short_transfer || (!f.kill && f.call == OMHOST_CALL_CLOSE);
}
// For an operation that also writes: a retried interruption only.
bool Interrupted(const Fault &f) { return f.err == EINTR; }

std::string ReadMessage(const std::string &path, int err) { return "read " + path + ": " + std::strerror(err) + "\n"; }
const std::string kMallocMessage = "malloc: "s + std::strerror(ENOMEM) + "\n";

// The messages a failed step of a key/value or template read gives, for
// any of the files the operation reads (a sweep does not know which file
// a call was for). `open` gives the open message of a path.
std::vector<std::string> StepMessages(const Fault &f, const std::vector<std::string> &paths,
                                      const std::function<std::string(const std::string &)> &open) {
  std::vector<std::string> out;
  for (const std::string &p : paths) {
    if (IsOpen(f.call)) out.push_back(open(p));
    if (IsRead(f.call)) out.push_back(ReadMessage(p, f.err));
  }
  if (IsAlloc(f.call)) out.push_back(kMallocMessage);
  return out;
}

std::string KeyValueOpen(const std::string &p) { return "No such file or directory. (" + p + ")\n"; }

bool OneOf(const std::string &s, const std::vector<std::string> &choices) {
  for (const std::string &c : choices)
    if (s == c) return true;
  return false;
}

std::string Repeat(const std::string &s, int n) {
  std::string r;
  for (int i = 0; i < n; ++i) r += s;
  return r;
}

// One row: the state laid before each run, the operation (run in a
// process of its own, standard streams redirected), and the judge of a
// faulty run, which returns what is wrong with it ("" when it is allowed).
struct Row {
  const char *name;
  std::function<void()> lay;
  std::function<int()> op;
  std::string input;  // standard input
  std::function<std::string(const Fault &, const Seen &fault, const Seen &normal)> judge;
  std::vector<int> skip = {};
  // Checks of what the run left, from the parent ("" when sound).
  std::function<std::string(const Seen &)> left = nullptr;
  // The faults that must leave the outcome as without them.
  bool (*harmless)(const Fault &) = Harmless;
  // The faults this row tries (all when unset).
  std::function<bool(const Fault &)> only = nullptr;
};

class ReaderSweep : public omtest::SandboxTest {
 protected:
  void TearDown() override { OmHostClearCallFaults(); }

  std::string Spot(const char *name) const { return sandbox_.root() + "/.sweep-" + name; }

  // The operation with its standard streams on files outside the library's
  // paths (opened without the call table, so nothing is counted).
  std::function<int()> Redirected(const Row &row) const {
    const std::string in = Spot("in"), out = Spot("out"), err = Spot("err");
    const std::string fds = Spot("fds");
    return [in, out, err, fds, op = row.op] {
      const int i = ::open(in.c_str(), O_RDONLY);
      const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (i < 0 || o < 0 || e < 0 || ::dup2(i, 0) < 0 || ::dup2(o, 1) < 0 || ::dup2(e, 2) < 0) ::_exit(97);
      ::close(i), ::close(o), ::close(e);
      std::clearerr(stdin);
      const int open_before = OpenFds();
      const int rc = op();
      const int saved = errno;
      // Every way out closes what the operation opened.
      if (OpenFds() != open_before) WriteFile(fds, "descriptors left open\n");
      errno = saved;
      return rc;
    };
  }

  static int OpenFds() {
    int n = 0;
    for (int fd = 0; fd < 1024; ++fd)
      if (::fcntl(fd, F_GETFD) != -1) ++n;
    return n;
  }

  Seen Run(const Row &row, const Fault *f) {
    WriteFile(Spot("in"), row.input);
    ::unlink(Spot("out").c_str());
    ::unlink(Spot("err").c_str());
    ::unlink(Spot("fds").c_str());
    Seen s;
    const auto op = Redirected(row);
    if (f != nullptr) {
      s.end = omtest::RunWith(*f, op);
    } else {
      omtest::Party p(op);
      s.end = p.Join();
    }
    s.out = ReadFile(Spot("out"));
    s.err = ReadFile(Spot("err"));
    s.leaks = omtest::Exists(Spot("fds"));
    return s;
  }

  // The whole sweep of one row.
  void Sweep(const Row &row, unsigned long cap = 64) {
    SCOPED_TRACE(row.name);
    row.lay();
    const Seen normal = Run(row, nullptr);
    ASSERT_FALSE(normal.leaks) << "descriptors left open";
    if (row.left) ASSERT_EQ(row.left(normal), "") << Show(normal);
    row.lay();
    const auto counts = omtest::CountCalls(Redirected(row));
    omtest::SweepFigures figures;
    int wrong = 0;
    for (const Fault &f : omtest::FaultsOf(counts, cap, row.skip)) {
      if (row.only && !row.only(f)) continue;
      row.lay();
      const Seen seen = Run(row, &f);
      figures.Add(f);
      std::string why;
      if (f.kill) {
        if (seen.end.signal != SIGKILL) why = "not killed";
      } else if (seen.end.signal != 0) {
        why = "ended by signal " + std::to_string(seen.end.signal);
      } else if (!Same(seen, normal)) {
        why = row.harmless(f) ? "a harmless fault changed the outcome" : row.judge(f, seen, normal);
      }
      // A close failed by the host table keeps its descriptor, where
      // Linux releases it whatever close() reports.
      if (why.empty() && seen.leaks && f.call != OMHOST_CALL_CLOSE) why = "descriptors left open";
      if (why.empty() && row.left) why = row.left(seen);
      // The next normal operation, on what the faulty run left.
      if (why.empty()) {
        OmHostSetNodeGrace(0);  // a node a killed run left is taken back at once
        const Seen next = Run(row, nullptr);
        OmHostSetNodeGrace(3);
        if (!Same(next, normal) && !(row.left && row.left(next).empty() && next.end.result == normal.end.result))
          why = "the next operation differs:\n" + Show(next);
      }
      if (!why.empty() && ++wrong <= 10)
        ADD_FAILURE() << omtest::Describe(f) << ": " << why << "\n" << Show(seen) << "\nnormal: " << Show(normal);
    }
    EXPECT_EQ(wrong, 0) << "runs that broke the rules";
    std::printf("[ sweep    ] %s\n", figures.Line(row.name).c_str());
  }
};

// --- key/value files -------------------------------------------------------

const char kTable[] = "/etc/content/table.conf";
const char kTable2[] = "/etc/content/table2.conf";
const char kPage[] = "/etc/content/page.html";

const std::string kTableText = "# settings\nA=1\nB=two words\n  C = 3 \nURL=a=b\nEMPTY=\nA=last\n";

// A list the caller already holds, made without the library's calls.
OmNode *Held(const char *key, const char *value) {
  auto *n = static_cast<OmNode *>(std::malloc(sizeof(OmNode)));
  n->key = strdup(key);
  n->value = strdup(value);
  n->next = nullptr;
  return n;
}

void Dump(const OmNode *list) {
  for (const OmNode *n = list; n != nullptr; n = n->next) std::printf("[%s|%s]\n", n->key, n->value);
}

TEST_F(ReaderSweep, KeyValueList) {
  const std::string before = "[old|entry]\n";
  Sweep({"key/value list",
         [&] { WriteFile(P(kTable), kTableText); },
         [] {
           OmNode *list = Held("old", "entry");
           const int rc = OmCreateNode(kTable, &list);
           const int err = errno;
           Dump(list);
           OmDeleteNode(list);
           errno = err;
           return rc;
         },
         "",
         [&](const Fault &f, const Seen &s, const Seen &) -> std::string {
           if (!s.end.finished || s.end.result != -1) return "neither the whole list nor a failure";
           if (s.out != before) return "a failure changed the caller's list";
           if (!OneOf(s.err, StepMessages(f, {kTable}, KeyValueOpen))) return "not the step's message";
           if (s.end.err != Cause(f)) return "errno is not the cause";
           return "";
         }});
}

TEST_F(ReaderSweep, SingleValue) {
  Sweep({"table value",
         [&] { WriteFile(P(kTable), kTableText); },
         [] {
           char value[64];
           std::memset(value, 'x', sizeof value);
           const int rc = OmGetTableValue("B", kTable, value, sizeof value);
           const int err = errno;
           std::printf("[%.64s]\n", value);
           errno = err;
           return rc;
         },
         "",
         [&](const Fault &f, const Seen &s, const Seen &) -> std::string {
           if (!s.end.finished || s.end.result != -1) return "neither the value nor a failure";
           if (s.out != "[]\n") return "a failure left something in the buffer";
           if (!OneOf(s.err, StepMessages(f, {kTable}, KeyValueOpen))) return "not the step's message";
           if (s.end.err != Cause(f)) return "errno is not the cause";
           return "";
         }});
}

// The list reader when the file cannot be held whole: piece by piece.
TEST_F(ReaderSweep, KeyValueListPieceByPiece) {
  Sweep({"key/value list, piece by piece",
         [&] { WriteFile(P(kTable), kTableText); },
         [] {
           OmNode *list = Held("old", "entry");
           OmHostFailCall(OMHOST_CALL_MALLOC, 1, 1, ENOMEM);  // the block for the whole file
           const int rc = OmCreateNode(kTable, &list);
           const int err = errno;
           OmHostClearCallFaults();
           Dump(list);
           OmDeleteNode(list);
           errno = err;
           return rc;
         },
         "",
         [&](const Fault &f, const Seen &s, const Seen &) -> std::string {
           if (!s.end.finished || s.end.result != -1) return "neither the whole list nor a failure";
           if (s.out != "[old|entry]\n") return "a failure changed the caller's list";
           if (!OneOf(s.err, StepMessages(f, {kTable}, KeyValueOpen))) return "not the step's message";
           if (s.end.err != f.err) return "errno is not the cause";
           return "";
         },
         {OMHOST_CALL_MALLOC, OMHOST_CALL_REALLOC, OMHOST_CALL_CALLOC}});
}

// --- page templates ---------------------------------------------------------

std::string TemplateText() {
  std::string page = "<html>%%A%% and %%B%%\n";
  // Longer than the blocks a page goes out in, so that a page written
  // piece by piece is flushed before its end.
  for (int i = 0; i < 300; ++i) page += "<p>" + std::to_string(i) + " %%C%% %%NONE%% 100%</p>\n";
  return page + "</html>\n";
}

std::string TemplateOpen(const std::string &p) {
  return p == kPage ? "The file doesn't exist. (" + p + ")\n" : KeyValueOpen(p);
}

TEST_F(ReaderSweep, Page) {
  Sweep({"page",
         [&] {
           WriteFile(P(kTable), "A=1\nB=2\nC=3\n");
           WriteFile(P(kTable2), "B=second\n");
           WriteFile(P(kPage), TemplateText());
         },
         [] {
           const int rc = OmPrintHTML(kTable, kTable2, kPage);
           const int err = errno;
           std::fflush(stdout);
           errno = err;
           return rc;
         },
         "",
         [&](const Fault &f, const Seen &s, const Seen &) -> std::string {
           if (!s.end.finished || s.end.result != -1) return "neither the whole page nor a failure";
           if (!s.out.empty()) return "a failure wrote to standard output";
           if (!OneOf(s.err, StepMessages(f, {kTable, kTable2, kPage}, TemplateOpen))) return "not the step's message";
           if (s.end.err != Cause(f)) return "errno is not the cause";
           return "";
         }});
}

// A template that cannot be held whole goes out as it is read: a read that
// fails leaves what was written before it, and the call fails.
TEST_F(ReaderSweep, TemplatePieceByPiece) {
  Sweep({"template, piece by piece",
         [&] { WriteFile(P(kPage), TemplateText()); },
         [] {
           OmNode *list = Held("A", "1");
           list->next = Held("C", "3");
           OmHostFailCall(OMHOST_CALL_MALLOC, 1, 1000, ENOMEM);  // no block for the page, nor an index
           const int rc = OmLoadFileAndReplace(list, kPage);
           const int err = errno;
           OmHostClearCallFaults();
           std::fflush(stdout);
           OmDeleteNode(list);
           errno = err;
           return rc;
         },
         "",
         [&](const Fault &f, const Seen &s, const Seen &normal) -> std::string {
           if (!s.end.finished || s.end.result != -1) return "neither the whole page nor a failure";
           if (normal.out.compare(0, s.out.size(), s.out) != 0) return "what went out is not the page's start";
           if (s.out == normal.out) return "the whole page went out with a failure";
           if (!OneOf(s.err, StepMessages(f, {kPage}, TemplateOpen))) return "not the step's message";
           if (s.end.err != f.err) return "errno is not the cause";
           return "";
         },
         {OMHOST_CALL_MALLOC, OMHOST_CALL_REALLOC, OMHOST_CALL_CALLOC}});
}

// --- page language ----------------------------------------------------------

TEST_F(ReaderSweep, Language) {
  const std::string settings = "/etc/content/om.conf";
  Sweep({"language",
         [&] {
           WriteFile(P(settings),
                     "English=1\nTraditional Chinese=1\nSimplified Chinese=1\nJapanese=1\nKorean=1\nGerman=0\n"
                     "French=1\n");
         },
         [] {
           setenv("QUERY_STRING", "lang=fr&sid=1", 1);
           char lang[8] = "xx";
           const int rc = OmGetBrowserLanguage(lang);
           std::printf("%s\n", lang);
           return rc;
         },
         "",
         [&](const Fault &f, const Seen &s, const Seen &) -> std::string {
           // The language call never fails: every problem leaves English.
           if (!s.end.finished || s.end.result != 0 || s.out != "en\n") return "neither the language nor English";
           // No copy of the query string, or no query string: silently.
           if (s.err.empty() && (IsAlloc(f.call) || f.call == OMHOST_CALL_GETENV)) return "";
           // A settings file that cannot be read answers no row, each as
           // its own lookup would.
           for (const std::string &m : StepMessages(f, {settings}, KeyValueOpen))
             if (s.err == Repeat(m, 21)) return "";
           return "not the step's message";
         }});
}

// --- form fields ------------------------------------------------------------

std::string Refusal(const char *message) { return "Content-Type: text/plain\n\ngetcgivars(): "s + message + "\n"; }

int PrintFields() {
  char **vars = getcgivars();
  for (char **p = vars; *p != nullptr; ++p) {
    std::printf("[%s]", *p);
    std::free(*p);
  }
  std::free(vars);
  std::printf("\n");
  return 0;
}

// A refused request: the plain-text page of the step, exit status 1,
// nothing on standard error.
std::string JudgeRefusal(const Seen &s, const std::vector<std::string> &pages) {
  if (s.end.finished || s.end.status != 1) return "neither the fields nor a refusal";
  if (!s.err.empty()) return "a refusal wrote to standard error";
  if (!OneOf(s.out, pages)) return "not the step's page";
  return "";
}

TEST_F(ReaderSweep, FormFieldsOfAQuery) {
  Sweep({"getcgivars, query",
         [] {},
         [] {
           clearenv();
           setenv("REQUEST_METHOD", "GET", 1);
           setenv("QUERY_STRING", "a=1&b=two+words&c=50%25;d", 1);
           return PrintFields();
         },
         "",
         [](const Fault &f, const Seen &s, const Seen &) -> std::string {
           if (f.call == OMHOST_CALL_GETENV) {
             // An unset method is refused; an unset query has no fields.
             if (s.end.finished && s.out == "\n" && s.err.empty()) return "";
             return JudgeRefusal(s, {Refusal("Unsupported REQUEST_METHOD.")});
           }
           if (!IsAlloc(f.call)) return "a call that cannot fail the request changed it";
           return JudgeRefusal(s, {Refusal("Couldn't malloc for cgiinput."), Refusal("Couldn't malloc for cgivars.")});
         }});
}

TEST_F(ReaderSweep, FormFieldsOfABody) {
  const std::string body = "a=1&b=two+words&" + std::string(3000, 'x') + "=long";
  Sweep({"getcgivars, body",
         [] {},
         [n = body.size()] {
           clearenv();
           setenv("REQUEST_METHOD", "POST", 1);
           setenv("CONTENT_TYPE", "application/x-www-form-urlencoded", 1);
           setenv("CONTENT_LENGTH", std::to_string(n).c_str(), 1);
           return PrintFields();
         },
         body,
         [](const Fault &f, const Seen &s, const Seen &) -> std::string {
           if (f.call == OMHOST_CALL_GETENV)
             return JudgeRefusal(s,
                                 {Refusal("Unsupported REQUEST_METHOD."), Refusal("Unsupported Content-Type."),
                                  Refusal("No Content-Length was sent with thePOST request.")});
           if (f.call == OMHOST_CALL_READ_INPUT) return JudgeRefusal(s, {Refusal("Couldn't read CGI input from STDIN.")});
           if (!IsAlloc(f.call)) return "a call that cannot fail the request changed it";
           return JudgeRefusal(s, {Refusal("Couldn't malloc for cgiinput."), Refusal("Couldn't malloc for cgivars.")});
         }});
}

// --- multipart bodies -------------------------------------------------------

TEST_F(ReaderSweep, MultipartReader) {
  std::string file;
  for (int i = 0; i < 9000; ++i) file += static_cast<char>('a' + i % 26);
  const std::string body = "--XyZ\r\nContent-Disposition: form-data; name=\"title\"\r\n\r\nhello\r\n"
                           "--XyZ\r\nContent-Disposition: form-data; name=\"image\"; filename=\"a.bin\"\r\n"
                           "Content-Type: application/octet-stream\r\n\r\n" +
                           file + "\r\n--XyZ--\r\n";
  Sweep({"multipart reader",
         [] {},
         [n = body.size()] {
           clearenv();
           setenv("REQUEST_METHOD", "POST", 1);
           setenv("CONTENT_TYPE", "multipart/form-data; boundary=XyZ", 1);
           setenv("CONTENT_LENGTH", std::to_string(n).c_str(), 1);
           static OmMultipart m;
           unsigned char buf[1000];
           unsigned int got = 0;
           int r;
           // Parts and their data as the caller sees them, whatever the
           // sizes of the pieces the data came in.
           while ((r = OmReadMultipart(&m, buf, sizeof buf, &got)) > 0) {
             if (r == OM_MULTIPART_PART)
               std::printf("\n<%s|%s|%s>", m.name, m.filename, m.type);
             else
               std::fwrite(buf, 1, got, stdout);
           }
           std::printf("\nr=%d\n", r);
           return r;
         },
         body,
         [](const Fault &f, const Seen &s, const Seen &normal) -> std::string {
           if (f.call == OMHOST_CALL_GETENV)
             return s.end.finished && s.end.result == OM_MULTIPART_NOT_FORM ? "" : "an unset variable was not refused";
           if (f.call != OMHOST_CALL_READ_INPUT) return "a call that cannot fail the body changed it";
           // A body that could not be read ends as a bad one, after the
           // parts and data read before the failure.
           const std::string end = "\nr=-1\n", whole_end = "\nr=0\n";
           if (!s.end.finished || s.end.result != OM_MULTIPART_BAD || s.out.size() < end.size() ||
               s.out.compare(s.out.size() - end.size(), end.size(), end) != 0)
             return "neither the whole body nor a bad one";
           const std::string seen = s.out.substr(0, s.out.size() - end.size());
           if (normal.out.compare(0, seen.size(), seen) != 0 || seen.size() > normal.out.size() - whole_end.size())
             return "what came before the failure is not the body's start";
           return "";
         }});
}

// --- the support file: the support reset and the model refresh ------------

constexpr unsigned kBlock = 16384;

class ConfigSweep : public ReaderSweep {
 protected:
  std::string Image() const {
    char path[4096];
    OmHostMtdImagePath(OM_MTD_INDEX_CONFIG, path, sizeof path);
    return ReadFile(path).substr(0, OM_SYS_CFG_SIZE);
  }
  void Lay(const std::string &support) {
    ASSERT_EQ(OmHostMtdCreate(OM_MTD_INDEX_CONFIG, 4 * kBlock, kBlock, 3, nullptr, 0), 0);
    char path[4096];
    OmHostMtdImagePath(OM_MTD_INDEX_CONFIG, path, sizeof path);
    std::string img = ReadFile(path);
    img.replace(0, OM_SYS_CFG_SIZE, old_);
    WriteFile(path, img);
    ::unlink(P("/tmp/scfgdndf").c_str());
    ::unlink(P("/tmp/scfgdnd").c_str());
    WriteFile(P("/etc/content/support.conf"), support);
  }
  // The partition holds the old image or the new one, and the cache file,
  // when there is one, holds what the partition holds.
  std::string Left(const Seen &s) const {
    const std::string stored = Image();
    if (stored != old_ && stored != new_) {
      // A failed erase or write may leave the partition erased or partial;
      // only a failure may leave it so.
      if (s.end.finished && s.end.result == 0) return "success with the partition neither old nor new";
    }
    if (s.end.finished && s.end.result == 0 && stored != new_) return "success without the new image stored";
    if (omtest::Exists(P("/tmp/scfgdndf"))) {
      const std::string cache = ReadFile(P("/tmp/scfgdndf"));
      if (cache.size() >= OM_SYS_CFG_SIZE && cache.substr(0, OM_SYS_CFG_SIZE) != stored)
        return "the cache file does not hold what the partition holds";
    }
    return "";
  }
  // A support file that cannot be read fails the call with the reader's
  // message and "OmCreateNode Failed!!", and nothing is stored.
  std::string JudgeConfig(const Fault &f, const Seen &s, int line_of_read) const {
    if (!s.end.finished || s.end.result != -1) return "neither the whole job nor a failure";
    if (Image() != old_) return "a failure stored an image";
    if (s.end.err != Cause(f)) return "errno is not the cause";
    const std::string failed = "function." + std::to_string(line_of_read) + " OmCreateNode Failed!!\n";
    for (const std::string &m : StepMessages(f, {"/etc/content/support.conf"}, KeyValueOpen))
      if (s.err.find(m + failed) != std::string::npos) return "";
    return "not the step's message";
  }
  // The occurrences of each kind that belong to reading the support file:
  // those after the image's load and up to the end of the file's read. The
  // load and the store before and after it are the flash layer's, whose
  // own sweep tries them.
  std::function<bool(const Fault &)> SupportFileCalls(const std::string &support) {
    Lay(support);
    const auto load = omtest::CountCalls([] {
      OmHostSetClock(1, 1700000000);
      return OmSysCfgReadFlash(gOmSysCfg, OM_SYS_CFG_SIZE);
    });
    const auto read = omtest::CountCalls([] {
      OmNode *list = nullptr;
      const int rc = OmCreateNode("/etc/content/support.conf", &list);
      OmDeleteNode(list);
      return rc;
    });
    return [load, read](const Fault &f) {
      const auto k = static_cast<std::size_t>(f.call);
      return f.nth > load[k] && f.nth <= load[k] + read[k];
    };
  }

  std::string old_ = std::string(OM_SYS_CFG_SIZE, '\x5A');
  std::string new_;
};

const char kSupport[] =
    "DEFAULT_MODEL=ZNT500\nPNS_SUPPORT=1\nVIDEO_SUPPORT=1\nDEFAULT_IP_ADDRESS=10.0.0.2\nDEFAULT_ESSID=sweep\n"
    "DEFAULT_WEB_ADMIN_PASSWORD=secret\nDEFAULT_LANG=3\n";

TEST_F(ConfigSweep, SupportReset) {
  // The line the reset reports its unread support file with.
  Lay(kSupport);
  ::unlink(P("/etc/content/support.conf").c_str());
  const auto missing = omtest::RunInChild([] { return OmSetFlashDefaultBySupportConfig(OM_RESET_ALL) + 10; });
  ASSERT_EQ(missing.status, 9);
  const auto at = missing.err.find("function.");
  ASSERT_NE(at, std::string::npos) << missing.err;
  const int line = std::atoi(missing.err.c_str() + at + 9);

  Lay(kSupport);
  ASSERT_EQ(omtest::RunInChild([] { return OmSetFlashDefaultBySupportConfig(OM_RESET_ALL); }).status, 0);
  new_ = Image();
  ASSERT_NE(new_, old_);
  Sweep({"support reset",
         [&] { Lay(kSupport); },
         [] {
           OmHostSetClock(1, 1700000000);
           return OmSetFlashDefaultBySupportConfig(OM_RESET_ALL);
         },
         "",
         [&, line](const Fault &f, const Seen &s, const Seen &) { return JudgeConfig(f, s, line); },
         {},
         [&](const Seen &s) { return Left(s); },
         Interrupted,
         SupportFileCalls(kSupport)});
}

TEST_F(ConfigSweep, ModelRefresh) {
  Lay(kSupport);
  ::unlink(P("/etc/content/support.conf").c_str());
  const auto missing = omtest::RunInChild([] { return OmlicenceWifiDoc() + 10; });
  ASSERT_EQ(missing.status, 9);
  const auto at = missing.err.find("function.");
  ASSERT_NE(at, std::string::npos) << missing.err;
  const int line = std::atoi(missing.err.c_str() + at + 9);

  Lay(kSupport);
  ASSERT_EQ(omtest::RunInChild([] { return OmlicenceWifiDoc(); }).status, 0);
  new_ = Image();
  ASSERT_NE(new_, old_);
  Sweep({"model refresh",
         [&] { Lay(kSupport); },
         [] {
           OmHostSetClock(1, 1700000000);
           return OmlicenceWifiDoc();
         },
         "",
         [&, line](const Fault &f, const Seen &s, const Seen &) { return JudgeConfig(f, s, line); },
         {},
         [&](const Seen &s) { return Left(s); },
         Interrupted,
         SupportFileCalls(kSupport)});
}

}  // namespace
