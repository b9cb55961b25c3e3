// Key/value files, page templates and the page language by the rules of
// the format.
#include "model/Models.h"

namespace ommodel {

// Models in memory how key/value files are read and how page templates and the page language are
// worked out from them, handing back text, error lines and a result code. File text is cut into
// pieces that end at a newline or after 1023 bytes, so a 2000-byte line becomes 1023 and 977.
// Entries parsed from the pieces go in front of a list, and a search takes the first match.
// Templates are cut the same way and filled from such a list, while the language check builds a
// fresh list for each row it tries.
std::vector<std::string_view> FilePieces(std::string_view file) {
  std::vector<std::string_view> out;
  while (!file.empty()) {
    std::size_t n = 0;
    while (n < file.size() && n < 1023) {
      if (file[n++] == '\n') break;
    }
    out.push_back(file.substr(0, n));
    file.remove_prefix(n);
  }
  return out;
}

// Blanks stay in the key, and so does the newline when no "=" follows: "==a=b=c\n" gives key "a"
// with value "b=c", "k\n" gives key "k\n" with an empty value. The tail of an overlong line is
// parsed as a line of its own.
std::vector<Entry> Entries(std::string_view file) {
  std::vector<Entry> out;
  for (std::string_view line : FilePieces(file)) {
    // The reader holds a line as a C text.
    line = line.substr(0, line.find('\0'));
    // Rule 2: "#" as the first character after the leading blanks.
    std::size_t b = 0;
    while (b < line.size() && (line[b] == ' ' || line[b] == '\t')) ++b;
    if (b < line.size() && line[b] == '#') continue;
    // Rule 4: "=" at the very start is passed over; the key runs to the
    // next "=", or is the whole rest with its newline.
    std::size_t start = 0;
    while (start < line.size() && line[start] == '=') ++start;
    const std::string_view rest = line.substr(start);
    const std::size_t eq = rest.find('=');
    Entry e;
    if (eq == std::string_view::npos) {
      e.key = std::string(rest);
    } else {
      e.key = std::string(rest.substr(0, eq));
      // Rule 5: up to the newline, not included.
      std::string_view value = rest.substr(eq + 1);
      const std::size_t nl = value.find('\n');
      if (nl != std::string_view::npos) value = value.substr(0, nl);
      e.value = std::string(value);
    }
    out.push_back(std::move(e));
  }
  return out;
}

// Inserting in front reverses the file order, so the last of equal keys wins: after "a=1" and
// "a=2" a search meets "2" first.
void AddFile(List &list, std::string_view file) {
  for (Entry &e : Entries(file)) list.insert(list.begin(), std::move(e));
}

// The result points into the list, so it must not be used once the list is changed or gone.
const Entry *Search(const List &list, std::string_view key) {
  for (const Entry &e : list)
    if (e.key == key) return &e;
  return nullptr;
}

Lookup ConfigValue(const List &list, const std::string &key, unsigned size) {
  Lookup l;
  l.out.assign(size, '\0');
  const Entry *e = Search(list, CText(key));
  if (e == nullptr) {
    l.rc = -1;
    l.err = "GetConfigValue (" + CText(key) + ") Search Error\n";
    return l;
  }
  // Strictly less keeps room for a closing zero byte: size 4 takes three characters, while a
  // four-character value leaves the output all zero without an error.
  if (e->value.size() < size) {
    for (std::size_t i = 0; i < e->value.size(); ++i) l.out[i] = e->value[i];
  }
  return l;
}

Lookup TableValue(const Text &file, const std::string &path, const std::string &key, unsigned size) {
  if (!file) {
    Lookup l;
    l.rc = -1;
    l.out.assign(size, '\0');
    l.err = "No such file or directory. (" + path + ")\n";
    return l;
  }
  List list;
  AddFile(list, *file);
  return ConfigValue(list, key, size);
}

Page LoadAndReplace(const List &list, const Text &tmpl, const std::string &path) {
  Page p;
  if (!tmpl) {
    p.rc = -1;
    p.err = "The file doesn't exist. (" + path + ")\n";
    return p;
  }
  // Markers pair up within one piece; an open one is not carried into the next.
  for (std::string_view piece : FilePieces(*tmpl)) {
    // Segments between "%%" markers, found from the left, not overlapping.
    std::vector<std::string_view> segments;
    for (;;) {
      const std::size_t m = piece.find("%%");
      if (m == std::string_view::npos) break;
      segments.push_back(piece.substr(0, m));
      piece.remove_prefix(m + 2);
    }
    segments.push_back(piece);
    for (std::size_t i = 0; i < segments.size(); ++i) {
      const bool number_even = (i + 1) % 2 == 0;
      const bool followed_by_marker = i + 1 < segments.size();
      // In "a%%K%%b" K is looked up; in "a%%K" the second segment has no closing marker, so "aK"
      // comes out.
      if (number_even && followed_by_marker) {
        // The whole segment, byte for byte: no key holds a zero byte.
        const Entry *e = segments[i].find('\0') == std::string_view::npos ? Search(list, segments[i]) : nullptr;
        p.out += e != nullptr ? e->value : std::string(segments[i]);
      } else {
        p.out += segments[i];
      }
    }
  }
  return p;
}

namespace {

bool ReadInto(List &list, const Text &file, const std::string &path, Page &p) {
  if (!file) {
    p.rc = -1;
    p.err += "No such file or directory. (" + path + ")\n";
    return false;
  }
  AddFile(list, *file);
  return true;
}

Page Render(const List &list, const Text &tmpl, const std::string &path, Page p) {
  const Page t = LoadAndReplace(list, tmpl, path);
  p.rc = t.rc;
  p.out += t.out;
  p.err += t.err;
  return p;
}

}  // namespace

Page PrintVarHTML(const Text &table, const std::string &table_path, const Text &tmpl,
                  const std::string &tmpl_path) {
  Page p;
  List list;
  if (!ReadInto(list, table, table_path, p)) return p;
  return Render(list, tmpl, tmpl_path, p);
}

Page PrintHTML(const Text &first, const std::string &first_path, const Text &second,
               const std::string &second_path, const Text &tmpl, const std::string &tmpl_path) {
  Page p;
  List list;
  if (!ReadInto(list, first, first_path, p)) return p;
  // Read last so that its keys hide those of the first file.
  if (!ReadInto(list, second, second_path, p)) return p;
  return Render(list, tmpl, tmpl_path, p);
}

namespace {

struct Row {
  const char *name, *code;
};
// The names are keys looked up in the settings, so their spelling must match that file.
constexpr Row kRows[] = {
    {"English", "en"},   {"Traditional Chinese", "zh-tw"}, {"Simplified Chinese", "zh-cn"},
    {"Japanese", "ja"},  {"Korean", "ko"},                 {"German", "de"},
    {"French", "fr"},    {"Italian", "it"},                {"Spanish", "es"},
    {"Polish", "pl"},    {"Swedish", "sv"},                {"Dutch", "nl"},
    {"Portugese", "pt"}, {"Russian", "ru"},                {"Arabic", "ar"},
    {"Greek", "el"},     {"Hungarian", "hu"},              {"Finnish", "fi"},
    {"Norsk", "no"},     {"Turkish", "tr"},                {"Danish", "da"},
};
constexpr const char *kSettings = "/etc/content/om.conf";

}  // namespace

Language CheckBrowserLanguage(const Text &settings, const std::string &code) {
  Language l;
  l.rc = -1;
  for (const Row &row : kRows) {
    const Lookup v = TableValue(settings, kSettings, row.name, 512);
    // Gathered before the match is tested, so without a settings file all 21 rows add a line.
    l.err += v.err;
    // Only the first character counts, so "10" enables a language too.
    if (v.rc == 0 && v.out[0] == '1' && code == row.code) {
      l.rc = 0;
      return l;
    }
  }
  return l;
}

Language BrowserLanguage(const Text &settings, const Text &query) {
  Language l;
  l.code = "en";
  if (!query) return l;
  const std::string q = CText(*query);
  if (q.compare(0, 5, "lang=") != 0) return l;
  std::vector<std::string> pieces;
  std::string cur;
  for (char c : q) {
    if (c == '=' || c == '&') {
      if (!cur.empty()) pieces.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) pieces.push_back(cur);
  // Empty pieces were dropped, so "lang=&de" picks "de" just as "lang=de&x=1" does, while "lang="
  // leaves one piece and keeps "en".
  if (pieces.size() < 2) return l;
  const Language check = CheckBrowserLanguage(settings, pieces[1]);
  l.err = check.err;
  if (check.rc == 0) l.code = pieces[1];
  return l;
}

}  // namespace ommodel
