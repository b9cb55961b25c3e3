/*
 * Builds the inputs that the benchmark cases and the floor check run on, and the sandbox directory
 * that holds them. NewRoot comes first: it makes a fresh directory the library's root and the
 * working directory, and the Make functions then fill it through WriteText or the library itself.
 * Form bodies are made in memory by FormBody. Apart from the time stamp in the session slots, the
 * contents follow from the arguments alone, so implementations are measured on equal data.
 * Failures to create the sandbox or write a file abort the process.
 */
#include "bench/Inputs.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <unistd.h>

#include "OmCgi.h"
#include "OmCgiHost.h"

namespace bench {

const char kSessionId[] = "a1B2c3D4e5F6g7H8";
const char kRemoteAddr[] = "192.168.1.20";
// The last piece has to spell kSessionId, because Query10Names looks that id up as a field name.
const char kQuery10[] =
    "lang=en&ip=192.168.1.10&mask=255.255.255.0&gw=192.168.1.1&dns=8.8.8.8"
    "&name=Meeting+Room+2&loc=Floor%203&mode=1&save=Apply&a1B2c3D4e5F6g7H8";

std::vector<std::string> Query10Names() {
  return {"lang", "ip", "mask", "gw", "dns", "name", "loc", "mode", "save", kSessionId};
}

std::vector<std::string> BodyNames() {
  std::vector<std::string> names;
  for (int i = 0; i < 10; ++i) names.push_back("f" + std::to_string(i));
  return names;
}

namespace {

// Appends words until length is reached, then cuts to fit: length 6 with seed 0 adds "meeting" and
// keeps "meetin". The seed picks the first word, so neighbouring fields differ.
void AppendPlain(std::string &out, std::size_t length, unsigned seed) {
  static const char *const kWords[] = {"meeting", "room", "floor", "2", "projector", "screen", "share", "guest"};
  std::size_t start = out.size();
  for (unsigned w = seed; out.size() - start < length; ++w) {
    if (out.size() != start) out += (w % 11 == 0) ? "%2C+" : "+";
    out += kWords[w % 8];
  }
  out.resize(start + length);
  // A cut escape at the end would change the field count of nothing, but
  // keep every value well formed.
  const std::size_t pct = out.rfind('%');
  // rfind searches the whole body, so pct >= start confines the test to this value. A tail of "%"
  // or "%2" is dropped, leaving the value one or two bytes short.
  if (pct != std::string::npos && pct >= start && pct + 3 > out.size()) out.resize(pct);
}

// Stops while a whole escape still fits, so the value is at most two bytes short of length and is
// not cut. Length 6 with seed 0 gives "%C0%E5". The escaped bytes lie in 0xC0 to 0xFF; one step in
// four adds a plain "a" or "+".
void AppendEscaped(std::string &out, std::size_t length, unsigned seed) {
  static const char kHex[] = "0123456789ABCDEF";
  std::size_t start = out.size();
  for (unsigned i = seed; out.size() - start + 3 <= length; ++i) {
    if (i % 4 == 3) {
      out += (i % 8 == 7) ? '+' : 'a';
    } else {
      const unsigned byte = 0xC0 + (i * 37) % 64;
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    }
  }
}

}  // namespace

std::string FormBody(Mix mix, std::size_t bytes) {
  static const std::size_t kLengths[] = {6, 20, 60, 200, 2000};
  std::string body;
  // The body ends with the field that reaches bytes, so it can run over by nearly one field. The
  // longest is a little over 2000 bytes, which the extra 4096 covers without another allocation.
  body.reserve(bytes + 4096);
  for (unsigned i = 0; body.size() < bytes; ++i) {
    if (i != 0) body += '&';
    body += 'f' + std::to_string(i) + '=';
    switch (mix) {
      case Mix::kPlain: AppendPlain(body, kLengths[i % 5], i); break;
      case Mix::kEscape: AppendEscaped(body, kLengths[i % 5], i); break;
      case Mix::kTiny:
        body += std::string(i % 2 ? 3 : 2, 'v');
        if (i % 20 == 0) body += "%41";
        break;
    }
  }
  return body;
}

// Replaces an existing file. The length comes from the string, so zero bytes in the text are
// written as well.
void WriteText(const std::string &path, const std::string &text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::FILE *f = std::fopen(path.c_str(), "w");
  if (f == nullptr || std::fwrite(text.data(), 1, text.size(), f) != text.size()) {
    std::perror(path.c_str());
    std::abort();
  }
  std::fclose(f);
}

void MakePage(const std::string &dir, int keywords, int entries) {
  std::string first, second, html, tpl;
  for (int i = 0; i < entries; ++i) {
    (i < entries / 2 ? first : second) += "KEY" + std::to_string(i) + "=value of entry " + std::to_string(i) + "\n";
  }
  for (int i = 0; i < keywords; ++i) {
    // Multiplying before dividing spreads the keys evenly: 200 keywords over 500 entries use KEY0,
    // KEY2, KEY5 and so on up to KEY497.
    const std::string key = "KEY" + std::to_string(static_cast<long long>(i) * entries / keywords);
    const std::string head = "<tr><td class=\"label\">Item " + std::to_string(i) + "</td><td>";
    std::string a = head + "%%" + key + "%%</td></tr>";
    std::string b = head + "{{" + key + "}}</td></tr>";
    // With the newline a line is exactly 100 bytes. Both marker styles have the same length, so
    // page.html and page.tpl are equal in size.
    a.resize(99, ' ');
    b.resize(99, ' ');
    html += a + "\n";
    tpl += b + "\n";
  }
  WriteText(dir + "/page1.tbl", first);
  WriteText(dir + "/page2.tbl", second);
  WriteText(dir + "/page.html", html);
  WriteText(dir + "/page.tpl", tpl);
}

// mkdtemp fills in the name within tmpl, which is then returned. Root and working directory belong
// to the process, so one sandbox is current at a time.
std::string NewRoot() {
  char tmpl[] = "/tmp/omcgi-bench-XXXXXX";
  if (mkdtemp(tmpl) == nullptr || OmHostSetRoot(tmpl) != 0 || chdir(tmpl) != 0) {
    std::perror("sandbox");
    std::abort();
  }
  return tmpl;
}

void RemoveRoot(const std::string &root) {
  // Leaves the directory before deleting it, so the process does not stay in a removed working
  // directory. The library's root is not reset; the next NewRoot replaces it.
  if (chdir("/") != 0) std::perror("chdir");
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
}

void MakeSettings(const std::string &root) {
  // Web settings as a device ships them: the enabled languages and the
  // session rules, among other page settings.
  static const char *const kLanguages[] = {"English", "Traditional Chinese", "Simplified Chinese", "Japanese",
                                           "Korean", "German", "French", "Italian", "Spanish", "Polish",
                                           "Swedish", "Dutch", "Portugese", "Russian", "Arabic", "Greek",
                                           "Hungarian", "Finnish", "Norsk", "Turkish", "Danish"};
  std::string text = "# web settings\n";
  for (const char *lang : kLanguages) text += std::string(lang) + "=1\n";
  text +=
      "ADMIN_ONLY_ONE_USER=n\nTRAINER_ONLY_ONE_USER=n\nADMIN_SE_ACTIVE_TIME=3600\n"
      "TRAINER_SE_ACTIVE_TIME=3600\nRDTOOL_SE_ACTIVE_TIME=600\nWEB_TITLE=Presentation Gateway\n"
      "WEB_THEME=blue\nSHOW_HELP=1\nSHOW_DOWNLOAD=1\nSHOW_SUPERVISOR=1\nMAX_UPLOAD_SIZE=16777216\n"
      "DEFAULT_PAGE=status.cgi\nLOGIN_PAGE=login.cgi\nREFRESH_SECONDS=5\n";
  WriteText(root + "/etc/content/om.conf", text);
}

void MakeSessions(const std::string &root) {
  const long now = static_cast<long>(std::time(nullptr));
  for (int slot = 1; slot <= 16; ++slot) {
    const bool ours = slot == 16;
    char stamp[16];
    std::snprintf(stamp, sizeof stamp, "%10ld", now);
    // The made-up ids have 17 characters and are cut to 16 below, the length of kSessionId.
    const std::string id = ours ? kSessionId : "zZ" + std::to_string(1000000 + slot) + "q0000000";
    const std::string addr = ours ? kRemoteAddr : "10.0.0." + std::to_string(slot);
    std::string rec;
    for (const std::string &item : {std::string(slot % 3 ? "trainer" : "admin"), "user" + std::to_string(slot), addr,
                                    std::string(stamp), id.substr(0, 16)}) {
      rec += item;
      // The explicit length is needed: without it the string would end at the zero byte and lose
      // the newline.
      rec += std::string("\0\n", 2);
    }
    char name[64];
    std::snprintf(name, sizeof name, "/var/log/session%02d", slot);
    WriteText(root + name, rec);
  }
}

bool MakeStoredConfig() {
  // A NAND configuration partition holding the factory image; the reset's
  // save leaves the cache file that loads then read.
  return OmHostMtdCreate(OM_MTD_INDEX_CONFIG, 65536, 16384, 4, nullptr, 0) == 0 && OmSysCfgSetDefault(0x40) == 0;
}

// Unlike NewRoot it takes a given directory, does not change the working directory, and leaves the
// result in place for another program. The final test makes sure the reset really left its cache
// file.
bool MakeRequestRoot(const std::string &dir) {
  std::filesystem::create_directories(dir);
  if (OmHostSetRoot(dir.c_str()) != 0) return false;
  MakeSettings(dir);
  MakeSessions(dir);
  MakePage(dir + "/etc/content", 200, 500);
  return MakeStoredConfig() && std::filesystem::exists(dir + "/tmp/scfgdndf");
}

}  // namespace bench
