// The inputs of the cost benchmarks, the same for this library, its peers
// and the floors: form texts, page tables and templates, the web settings
// file, session slots and the configuration cache of a sandbox.
#pragma once

#include <string>
#include <vector>

namespace bench {

// The query string of a typical settings page: 10 fields, the language
// first and the session id (a bare piece) last.
extern const char kQuery10[];
extern const char kSessionId[];    // the id in kQuery10
extern const char kRemoteAddr[];   // the address of that session
std::vector<std::string> Query10Names();

// Form bodies of about `bytes` bytes, whole fields f0=..&f1=..:
//   plain  - words joined by "+", one "%2C" now and then; values of 6 to
//            2000 bytes, as a settings form with a text area sends them
//   escape - values written almost entirely as %XX (non-ASCII text)
//   tiny   - 100,000 fields of about 10 bytes per MiB, one escape in 20
enum class Mix { kPlain, kEscape, kTiny };
std::string FormBody(Mix mix, std::size_t bytes);
// The names looked up after parsing a body: those of its first 10 fields.
std::vector<std::string> BodyNames();

// A page of `keywords` lines of 100 bytes, one keyword each, spread over
// `entries` keys, half of them in the first table and half in the second.
// Writes, under `dir`: page1.tbl, page2.tbl, page.html (%%KEY%%) and
// page.tpl (the same page in {{KEY}} syntax).
void MakePage(const std::string &dir, int keywords, int entries);

// A fresh sandbox root (a new directory under /tmp), made current for the
// library and as the working directory; RemoveRoot deletes it.
std::string NewRoot();
void RemoveRoot(const std::string &root);

void WriteText(const std::string &path, const std::string &text);

// Writes the web settings file, 16 session slots (the session of kQuery10
// in the last one, fresh) and a stored configuration with its cache file.
void MakeSettings(const std::string &root);
void MakeSessions(const std::string &root);
bool MakeStoredConfig();

// Everything the request program needs under `dir`.
bool MakeRequestRoot(const std::string &dir);

// The floors against the library on n random inputs of each kind: 0 when
// every output was the same.
int CheckFloors(int n);

// One loader, then `loaders` at once, each making `loads` loads from a valid
// cache file; one line of figures per run on standard output.
int ParallelLoads(int loaders, long loads);

}  // namespace bench
