// Page language from the query string against the enabled languages of
// the web settings file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "OmCgi.h"
#include "support/Capture.h"
#include "support/Sandbox.h"

namespace {

// The position here is the row number used by Missing(), and the texts are the keys named in the
// search messages. Order and spelling must therefore match the table that OmGetBrowserLanguage
// walks.
constexpr const char *kNames[] = {
    "English", "Traditional Chinese", "Simplified Chinese", "Japanese", "Korean", "German", "French",
    "Italian", "Spanish", "Polish", "Swedish", "Dutch", "Portugese", "Russian", "Arabic", "Greek",
    "Hungarian", "Finnish", "Norsk", "Turkish", "Danish"};

class Language : public omtest::SandboxTest {
 protected:
  void SetUp() override { Settings("English=1\nFrench=1\nTraditional Chinese=1\n"); }
  // Ask() changes the environment of the test process itself, so the variable is removed before
  // another test runs.
  void TearDown() override { unsetenv("QUERY_STRING"); }
  void Settings(const std::string &text) { omtest::WriteFile(P("/etc/content/om.conf"), text); }

  struct Result {
    std::string code;
    std::string err;
  };
  static Result Ask(const std::optional<std::string> &query) {
    if (query) {
      setenv("QUERY_STRING", query->c_str(), 1);
    } else {
      unsetenv("QUERY_STRING");
    }
    // The longest code, "zh-tw", fills the six bytes with its zero byte. The x's show up in the
    // result if nothing is written.
    char out[6] = "xxxxx";
    int rc = -1;
    auto o = omtest::Capture([&] { rc = OmGetBrowserLanguage(out); });
    // Falling back to "en" is still a success, so 0 is expected for all queries, even with no
    // settings file.
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(o.out, "");
    return {out, o.err};
  }
  // The search messages of the rows missing from the default settings,
  // rows 0 to `last`.
  static std::string Missing(int last) {
    std::string s;
    for (int row = 0; row <= last; ++row) {
      // Rows 0, 1 and 6 are the languages SetUp() enables, so their lookups print nothing.
      // Missing(6) thus holds four messages, for rows 2 to 5, and Missing(1) is empty.
      if (row != 0 && row != 1 && row != 6) s += "GetConfigValue (" + std::string(kNames[row]) + ") Search Error\n";
    }
    return s;
  }
};

TEST_F(Language, QueryCandidates) {
  // The parameter counts only at the start of the query, and its value is compared without
  // decoding, so "%66r" is not "fr". A ";" does not end the value: "fr;x=1" is looked up as a
  // whole. "de" is a known code but not enabled by the default settings.
  const struct {
    std::optional<std::string> query;
    std::string code;
  } cases[] = {
      {"lang=fr&sid=5", "fr"}, {"lang=zh-tw", "zh-tw"}, {"lang=en", "en"},   {"lang=de", "en"},
      {"lang=FR", "en"},       {"lang=fra", "en"},      {"sid=5&lang=fr", "en"}, {"lang=", "en"},
      {std::nullopt, "en"},    {"lang=&fr=1", "fr"},    {"lang=fr;x=1", "en"}, {"lang=%66r", "en"},
      {"Lang=fr", "en"},       {"lang=zh-tw&x", "zh-tw"},
  };
  for (const auto &c : cases) EXPECT_EQ(Ask(c.query).code, c.code) << c.query.value_or("(absent)");
}

TEST_F(Language, SettingsAreReadRowByRowUntilOneAccepts) {
  EXPECT_EQ(Ask("lang=fr").err, Missing(6));     // stops at French, row 6
  EXPECT_EQ(Ask("lang=de").err, Missing(20));    // every row tried
  EXPECT_EQ(Ask("lang=zh-tw").err, Missing(1));  // no message at all
  EXPECT_EQ(Ask("sid=1").err, "");               // nothing looked up
}

TEST_F(Language, EnabledMeansAValueStartingWithOne) {
  const std::pair<std::string, std::string> cases[] = {
      {"French=10\n", "fr"}, {"French=1 yes\n", "fr"}, {"French=0\n", "en"},
      {"French=\n", "en"},   {"French=yes\n", "en"},   {"French=1\nFrench=0\n", "en"},
      {"French=0\nFrench=1\n", "fr"}, {"french=1\n", "en"}, {"French =1\n", "en"},
  };
  for (const auto &[settings, code] : cases) {
    Settings(settings);
    EXPECT_EQ(Ask("lang=fr").code, code) << settings;
  }
}

TEST_F(Language, MissingSettingsFile) {
  std::remove(P("/etc/content/om.conf").c_str());
  std::string every;
  // The file is opened anew for each of the 21 rows, so its absence is reported 21 times.
  for (int i = 0; i < 21; ++i) every += "No such file or directory. (/etc/content/om.conf)\n";
  EXPECT_EQ(Ask("lang=fr").code, "en");
  EXPECT_EQ(Ask("lang=en").err, every);
  int rc = 0;
  auto o = omtest::Capture([&] { rc = OmCheckBrowserLanguage("en"); });
  EXPECT_EQ(rc, -1);
  EXPECT_EQ(o.err, every);
}

TEST_F(Language, CheckAcceptsOnlyEnabledTableCodes) {
  // With all languages enabled, a refusal below can come only from the code not being in the
  // table, not from the settings.
  Settings([] {
    std::string all;
    for (const char *n : kNames) all += std::string(n) + "=1\n";
    return all;
  }());
  const char *codes[] = {"en", "zh-tw", "zh-cn", "ja", "ko", "de", "fr", "it", "es", "pl", "sv",
                         "nl", "pt",    "ru",    "ar", "el", "hu", "fi", "no", "tr", "da"};
  for (const char *c : codes) EXPECT_EQ(OmCheckBrowserLanguage(c), 0) << c;
  // Codes must match in full and in case: a prefix such as "zh" or a trailing blank is refused.
  for (const char *c : {"", "EN", "zh", "zh-TW", "xx", "en "}) EXPECT_EQ(OmCheckBrowserLanguage(c), -1) << c;
}

}  // namespace
