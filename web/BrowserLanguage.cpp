// The page language of a request: a "lang=" query parameter, accepted when
// the language is known and enabled in the web settings file.
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string_view>

#include "OmCgi.h"
#include "common/DeviceSettings.h"
#include "web/QueryPieces.h"
#include "web/TableValues.h"
#include "platform/Platform.h"

namespace {

struct Language {
  char name[25];  // key of the language in the settings file
  char code[8];   // as the query string carries it
};

constexpr Language kLanguages[] = {
    {"English", "en"},    {"Traditional Chinese", "zh-tw"}, {"Simplified Chinese", "zh-cn"},
    {"Japanese", "ja"},   {"Korean", "ko"},                 {"German", "de"},
    {"French", "fr"},     {"Italian", "it"},                {"Spanish", "es"},
    {"Polish", "pl"},     {"Swedish", "sv"},                {"Dutch", "nl"},
    {"Portugese", "pt"},  {"Russian", "ru"},                {"Arabic", "ar"},
    {"Greek", "el"},      {"Hungarian", "hu"},              {"Finnish", "fi"},
    {"Norsk", "no"},      {"Turkish", "tr"},                {"Danish", "da"},
};
static_assert(std::size(kLanguages) == 21);

constexpr char kLangPrefix[] = "lang=";

}  // namespace

extern "C" {

OMCGI_API int OmCheckBrowserLanguage(const char *code) {
  if (code == nullptr) return -1;
  // Read once for all the rows tried; each row is answered, and reported
  // when missing, as its own OmGetTableValue would.
  om::web::TableValues settings(om::kSettingsPath);
  for (const Language &lang : kLanguages) {
    char value[512];
    if (settings.Get(lang.name, value, sizeof value) == 0 && value[0] == '1' &&
        std::strcmp(code, lang.code) == 0) {
      return 0;
    }
  }
  return -1;
}

OMCGI_API int OmGetBrowserLanguage(char *out) {
  std::memcpy(out, "en", 3);
  const char *query = om::platform::GetEnv("QUERY_STRING");
  if (query == nullptr || std::strncmp(query, kLangPrefix, sizeof kLangPrefix - 1) != 0) return 0;

  om::web::PieceCutter cutter(query, "=&");
  std::string_view lang, candidate;
  if (!cutter.Next(lang) || !cutter.Next(candidate)) return 0;
  char *code = static_cast<char *>(om::platform::Malloc(candidate.size() + 1));
  if (code == nullptr) return 0;
  std::memcpy(code, candidate.data(), candidate.size());
  code[candidate.size()] = '\0';
  // An accepted code is one of the table's, so it fits the 6 bytes.
  if (OmCheckBrowserLanguage(code) == 0) std::strcpy(out, code);
  std::free(code);
  return 0;
}

}  // extern "C"
