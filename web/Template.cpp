// Page templates: HTML files whose %%KEYWORD%% markers are replaced by the
// values of a key/value list on the way to standard output.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <sys/stat.h>

#include "OmCgi.h"
#include "platform/Fd.h"
#include "platform/Platform.h"
#include "web/KeyIndex.h"
#include "web/PageTable.h"
#include "web/PieceReader.h"
#include "web/TextView.h"

namespace {

constexpr std::string_view kMarker = "%%";

// The page is gathered in one block (its size guessed from the template's)
// and goes out with one write() behind what the caller's stdout stream
// holds, which is flushed first: the bytes and their order are those of the
// stream. Without memory for the block, a small one on the stack serves.
class Output {
 public:
  explicit Output(std::size_t hint) {
    const std::size_t want = hint < kMaxBlock ? hint : kMaxBlock;
    if (want > sizeof small_) {
      if (char *block = static_cast<char *>(std::malloc(want))) {
        buf_ = block;
        size_ = want;
      }
    }
  }
  Output(const Output &) = delete;
  Output &operator=(const Output &) = delete;
  ~Output() {
    Flush();
    if (buf_ != small_) std::free(buf_);
  }

  void Put(std::string_view text) {
    if (text.size() > size_ - used_) {
      Flush();
      if (text.size() >= size_) {
        Send(text.data(), text.size());
        return;
      }
    }
    if (!text.empty()) std::memcpy(buf_ + used_, text.data(), text.size());
    used_ += text.size();
  }

 private:
  static constexpr std::size_t kMaxBlock = 256 * 1024;

  void Flush() {
    Send(buf_, used_);
    used_ = 0;
  }

  static void Send(const char *p, std::size_t n) {
    if (n == 0) return;
    const int fd = fileno(stdout);
    if (fd < 0 || std::fflush(stdout) != 0) {
      std::fwrite(p, 1, n, stdout);
      return;
    }
    while (n != 0) {
      const ssize_t w = om::platform::Write(fd, p, n);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        // The stream tries the rest and keeps the error for ferror().
        std::fwrite(p, 1, n, stdout);
        return;
      }
      p += w;
      n -= static_cast<std::size_t>(w);
    }
  }

  char small_[4096];
  char *buf_ = small_;
  std::size_t size_ = sizeof small_;
  std::size_t used_ = 0;
};

// What a keyword finds: found with a value, or not found, when the keyword
// text itself is written.
struct Found {
  bool found;
  std::string_view value;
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
    } else {
      out.Put(f.value);
    }
    keyword = !keyword;
    piece.remove_prefix(m + kMarker.size());
  }
}

template <typename Lookup>
int WriteTemplate(const char *path, Lookup &&lookup) {
  struct stat st {};
  om::Fd file(om::web::OpenTextFile(path, st));
  if (!file.ok()) {
    std::fprintf(stderr, "The file doesn't exist. (%s)\n", path);
    return -1;
  }
  const std::size_t size = S_ISREG(st.st_mode) ? static_cast<std::size_t>(st.st_size) : 0;
  // Values are about as long as their keywords, so the page about as long
  // as its template.
  Output out(size + size / 4 + 256);
  om::web::ForEachPiece(file.get(), st, false, [&](std::string_view piece) { WritePiece(piece, lookup, out); });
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
    Found f{false, {}};
    f.found = table.Find(key, f.value);
    return f;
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
    if (node == nullptr) return Found{false, {}};
    return Found{true, node->value != nullptr ? std::string_view(node->value) : std::string_view()};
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
