// Page templates: HTML files whose %%KEYWORD%% markers are replaced by the
// values of a key/value list on the way to standard output.
#include <cstdio>
#include <cstring>
#include <string_view>

#include "OmCgi.h"
#include "platform/Fd.h"
#include "platform/Platform.h"
#include "web/KeyIndex.h"
#include "web/PageTable.h"
#include "web/PieceReader.h"
#include "web/TextView.h"

namespace {

constexpr std::string_view kMarker = "%%";

// The page is gathered in blocks and handed to stdout a block at a time:
// one fwrite() per segment would cost more than the page's own work. The
// bytes and their order on the stream are the same.
class Output {
 public:
  Output() = default;
  Output(const Output &) = delete;
  Output &operator=(const Output &) = delete;
  ~Output() { Flush(); }

  void Put(std::string_view text) {
    if (text.size() > sizeof buf_ - used_) {
      Flush();
      if (text.size() >= sizeof buf_) {
        std::fwrite(text.data(), 1, text.size(), stdout);
        return;
      }
    }
    if (!text.empty()) std::memcpy(buf_ + used_, text.data(), text.size());
    used_ += text.size();
  }

 private:
  void Flush() {
    if (used_ != 0) std::fwrite(buf_, 1, used_, stdout);
    used_ = 0;
  }

  std::size_t used_ = 0;
  char buf_[4096];
};

// What a keyword finds: found with a value (nullptr: write nothing), or not
// found, when the keyword text itself is written.
struct Found {
  bool found;
  const char *value;
};

// Writes one piece: odd segments literal, even ones keywords when a marker
// follows them; whatever stands behind the last marker is literal.
template <typename Lookup>
void WritePiece(std::string_view piece, Lookup &lookup, Output &out) {
  bool keyword = false;
  for (;;) {
    const std::size_t m = piece.find(kMarker);
    if (m == std::string_view::npos) {
      out.Put(piece);
      return;
    }
    const std::string_view segment = om::web::Head(piece, m);
    if (!keyword) {
      out.Put(segment);
    } else if (const Found f = lookup(segment); !f.found) {
      out.Put(segment);
    } else if (f.value != nullptr) {
      out.Put(f.value);
    }
    keyword = !keyword;
    piece.remove_prefix(m + kMarker.size());
  }
}

template <typename Lookup>
int WriteTemplate(const char *path, Lookup &&lookup) {
  om::Fd file(om::web::OpenTextFile(path));
  if (!file.ok()) {
    std::fprintf(stderr, "The file doesn't exist. (%s)\n", path);
    return -1;
  }
  om::web::PieceReader reader(file.get());
  Output out;
  for (std::string_view piece; reader.Next(piece);) WritePiece(piece, lookup, out);
  return 0;
}

// Page output reads its tables into a list that only it sees, then writes
// the template with that list: the same answers from a page table.
int PrintWithTables(const char *const *tables, int count, const char *tmpl) {
  om::web::PageTable table;
  for (int i = 0; i < count; ++i) {
    if (table.Read(tables[i]) != 0) return -1;
  }
  bool indexed = false;
  return WriteTemplate(tmpl, [&](std::string_view key) {
    // Built on the first keyword only: a page without any needs none.
    if (!indexed) {
      table.Index();
      indexed = true;
    }
    const char *value = table.Find(key);
    return Found{value != nullptr, value};
  });
}

}  // namespace

extern "C" {

OMCGI_API int OmLoadFileAndReplace(OmNode *list, const char *path) {
  om::web::KeyIndex index(list);
  bool indexed = false;
  return WriteTemplate(path, [&](std::string_view key) {
    // Built on the first keyword only; without memory Find walks the list.
    if (!indexed) {
      index.Build();
      indexed = true;
    }
    const OmNode *node = index.Find(key);
    return Found{node != nullptr, node != nullptr ? node->value : nullptr};
  });
}

OMCGI_API int OmPrintVarHTML(const char *table, const char *tmpl) {
  const char *tables[] = {table};
  return PrintWithTables(tables, 1, tmpl);
}

OMCGI_API int OmPrintHTML(const char *first, const char *second, const char *tmpl) {
  // The second file is read last, so its keys stand in front of the first's.
  const char *tables[] = {first, second};
  return PrintWithTables(tables, 2, tmpl);
}

}  // extern "C"
