// Plain models of the rules of every input format the library parses:
// written from the rules of each format, slowly and obviously, and never
// from the library's code. The differential fuzz harnesses and the model
// unit tests compare the library against them, results and messages both.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ommodel {

using Text = std::optional<std::string>;  // an environment value or file; none when absent

// What a C caller sees of a text: up to its first zero byte.
std::string CText(std::string_view s);

// ---- CGI request variables ----

unsigned char X2c(unsigned char hi, unsigned char lo);
// unescape_url over a C text.
std::string Unescape(std::string_view text);

struct CgiRequest {
  Text method, content_type, content_length, query;
  std::string body;  // standard input
};
struct CgiOutcome {
  bool refused = false;         // the error page went out and the process ended
  int status = 0;               // exit status when refused
  std::string out;              // standard output
  std::vector<std::string> texts;  // name, value, name, value ... when served
};
CgiOutcome GetCgiVars(const CgiRequest &request);
// The decimal CONTENT_LENGTH as read (atol rules); nothing when it is
// negative or too large for any buffer.
std::optional<long long> ContentLength(const std::string &text);

// GetUrlValue: the whole output buffer of `size` bytes.
std::string UrlValue(const Text &query, const std::string &name, unsigned size);
// GetSessionID: the 17 bytes of sid_out, which held `before`.
std::string SessionId(const Text &query, const std::string &before);

// ---- key/value files and templates ----

// The pieces a text file is read in: a line with its newline, or the next
// 1023 bytes of a longer line.
std::vector<std::string_view> FilePieces(std::string_view file);

struct Entry {
  std::string key, value;
};
// Entries in file order.
std::vector<Entry> Entries(std::string_view file);

// A list as the library holds it: newest entry first.
using List = std::vector<Entry>;
void AddFile(List &list, std::string_view file);
const Entry *Search(const List &list, std::string_view key);

struct Lookup {
  int rc = 0;
  std::string out;  // the whole buffer
  std::string err;  // standard error
};
Lookup ConfigValue(const List &list, const std::string &key, unsigned size);
Lookup TableValue(const Text &file, const std::string &path, const std::string &key, unsigned size);

struct Page {
  int rc = 0;
  std::string out, err;
};
Page LoadAndReplace(const List &list, const Text &tmpl, const std::string &path);
Page PrintVarHTML(const Text &table, const std::string &table_path, const Text &tmpl,
                  const std::string &tmpl_path);
Page PrintHTML(const Text &first, const std::string &first_path, const Text &second,
               const std::string &second_path, const Text &tmpl, const std::string &tmpl_path);

// ---- page language ----

struct Language {
  int rc = 0;
  std::string code;  // the text in the buffer
  std::string err;
};
Language CheckBrowserLanguage(const Text &settings, const std::string &code);
Language BrowserLanguage(const Text &settings, const Text &query);

// ---- address texts of the support file ----

uint32_t Ip2int(std::string_view text);
struct Mac {
  unsigned char bytes[6];
  std::string err;
};
Mac Mac2arr(std::string_view text);
int Strtoint(std::string_view text);

// ---- device identity ----

// A file in a folder that others may write to, as found there.
enum class Kind { kAbsent, kRegular, kSymlink, kFifo, kDirectory };
struct Found {
  Kind kind = Kind::kAbsent;
  std::string bytes;  // kRegular: the contents
};

struct SysInfo {
  int rc = 0;
  std::string buffer;  // the 97 bytes
};
// sys.ver is absent or a regular file; buffer holds the caller's bytes.
SysInfo GetSysInfo(const Text &sysver, const Found &sum, std::string buffer);

struct WifiMac {
  int rc = 0;
  std::string bytes;  // the caller's 6 bytes
  std::string err;
};
WifiMac MacFromFile(const Found &file, std::string bytes);

// ---- session records ----

inline constexpr std::size_t kRecordMax = 80;
int SeekItem(int n, std::string_view record);
// Item n of a record as read (its first 80 bytes); none when cut short.
std::optional<std::string> Item(std::string_view record, int n);

}  // namespace ommodel

namespace ommodel {

// The 16 slot files of the sessions and what goes with a check of them.
struct Sessions {
  std::optional<std::string> slot[17];  // 1..16: the file's bytes, none when absent
  long long changed[17] = {};           // when each slot file last changed
  Text settings;                        // /etc/content/om.conf
  Text address;                         // REMOTE_ADDR
  long long now = 0;
  int supervisor = 0;
};
struct SessionCall {
  int rc = 0;
  std::string err;
};
SessionCall StartSession(Sessions &s, const std::string &sid);
SessionCall KillSession(Sessions &s, const std::string &sid);
SessionCall CleanSessionFile(Sessions &s);
// set_session. A new session's id is drawn at random, so the model takes
// the one the library handed out (`drawn`) and decides only where it goes.
struct LoginCall {
  int rc = -1;
  std::string out, err;  // standard output and error
  std::string sid;       // what sid_out receives; empty when untouched
  bool fresh = false;    // a new session, with the drawn id
};
LoginCall SetSession(Sessions &s, const std::string &role, const std::string &user, const std::string &drawn);

}  // namespace ommodel

namespace ommodel {

// The factory reset from "/etc/content/support.conf" with a group mask,
// from the loaded image `image` (8192 bytes).
struct SupportReset {
  int rc = 0;
  bool failed = false;  // the file could not be read: the library adds its own line
  std::string image;
  std::string err;
};
SupportReset SupportDefaults(const Text &file, int mask, std::string image);

}  // namespace ommodel

namespace ommodel {

// The feature-set refresh over the image `image` as loaded.
struct Refresh {
  int rc = 0;
  bool failed = false;  // as SupportReset::failed
  bool stored = false;  // the image went to flash
  std::string image;
  std::string err;
};
Refresh FeatureRefresh(const Text &file, std::string image);

}  // namespace ommodel
