// Page templates: HTML files whose %%KEYWORD%% markers are replaced by the
// values of a key/value list on the way to standard output.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <sys/stat.h>
#include <sys/uio.h>

#include "OmCgi.h"
#include "platform/Fd.h"
#include "platform/Platform.h"
#include "web/KeyIndex.h"
#include "web/PageTable.h"
#include "web/PieceReader.h"
#include "common/TextView.h"

namespace {

constexpr std::string_view kMarker = "%%";

// Hands `n` bytes to stdout as the stream would have written them.
void StreamRest(const char *p, std::size_t n) { std::fwrite(p, 1, n, stdout); }

// Writes iov[0..count) to the descriptor behind stdout, after what the
// caller's stream holds, which is flushed first: the bytes and their order
// are those of the stream. On a failure the rest goes through the stream,
// which tries again and keeps the error for ferror().
void SendToStdout(struct iovec *iov, int count) {
  int first = 0;
  while (first < count && iov[first].iov_len == 0) ++first;
  if (first == count) return;
  const int fd = fileno(stdout);
  if (fd >= 0 && std::fflush(stdout) == 0) {
    while (first < count) {
      const ssize_t w = om::platform::WriteV(fd, iov + first, count - first);
      if (w <= 0) break;
      // Past what went out; a part written of the next one stays.
      auto done = static_cast<std::size_t>(w);
      while (first < count && done >= iov[first].iov_len) done -= iov[first++].iov_len;
      if (first < count) {
        iov[first].iov_base = static_cast<char *>(iov[first].iov_base) + done;
        iov[first].iov_len -= done;
      }
    }
  }
  for (; first < count; ++first) StreamRest(static_cast<const char *>(iov[first].iov_base), iov[first].iov_len);
}

// Output of a template held whole: the page is gathered as a list of the
// pieces of text it is made of (the template's own text and the values,
// which stay where they are until it is out) and written with one writev()
// for up to kMaxParts of them. Text that follows on in memory joins the
// part before it, so the literal text between two keywords is one part.
class GatherOutput {
 public:
  GatherOutput() = default;
  GatherOutput(const GatherOutput &) = delete;
  GatherOutput &operator=(const GatherOutput &) = delete;
  ~GatherOutput() { SendToStdout(parts_, count_); }

  void Put(std::string_view text) {
    if (text.empty()) return;
    if (count_ != 0) {
      struct iovec &last = parts_[count_ - 1];
      if (static_cast<const char *>(last.iov_base) + last.iov_len == text.data()) {
        last.iov_len += text.size();
        return;
      }
      if (count_ == kMaxParts) {
        SendToStdout(parts_, count_);
        count_ = 0;
      }
    }
    parts_[count_++] = {const_cast<char *>(text.data()), text.size()};
  }

 private:
  // A page of some 250 keywords in one writev(), in 8 KiB of stack (each
  // page of stack touched is a page fault of the process).
  static constexpr int kMaxParts = 512;
  struct iovec parts_[kMaxParts];
  int count_ = 0;
};

// Output of a template read piece by piece (no memory for it whole): the
// pieces do not stay, so the page is copied into a block on the stack.
class CopyOutput {
 public:
  CopyOutput() = default;
  CopyOutput(const CopyOutput &) = delete;
  CopyOutput &operator=(const CopyOutput &) = delete;
  ~CopyOutput() { Flush(); }
  // Drops what is not yet out.
  void Discard() { used_ = 0; }

  void Put(std::string_view text) {
    if (text.size() > sizeof buf_ - used_) {
      Flush();
      if (text.size() >= sizeof buf_) {
        struct iovec part = {const_cast<char *>(text.data()), text.size()};
        SendToStdout(&part, 1);
        return;
      }
    }
    if (!text.empty()) std::memcpy(buf_ + used_, text.data(), text.size());
    used_ += text.size();
  }

 private:
  void Flush() {
    struct iovec part = {buf_, used_};
    SendToStdout(&part, 1);
    used_ = 0;
  }

  char buf_[4096];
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
template <typename Lookup, typename Output>
void WritePiece(std::string_view piece, Lookup &lookup, Output &out) {
  bool keyword = false;
  for (;;) {
    const std::size_t m = piece.find(kMarker);
    if (m == std::string_view::npos) {
      out.Put(piece);
      return;
    }
    const std::string_view segment = om::Head(piece, m);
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
  om::web::WholeText whole;
  switch (whole.Read(file.get(), st)) {
    case om::web::Held::kWhole: {
      GatherOutput out;
      std::string_view rest = whole.text(), piece;
      while (om::web::NextPiece(rest, piece)) WritePiece(piece, lookup, out);
      return 0;
    }
    case om::web::Held::kFailed:
      // Nothing has been written: a page cut short is not passed off as
      // the page.
      om::web::ReportReadError(path);
      return -1;
    case om::web::Held::kNoMemory: break;
  }
  // Piece by piece, the page goes out as it is read: a read that fails
  // after the first block has left that much of it on standard output.
  CopyOutput out;
  om::web::PieceReader reader(file.get());
  for (std::string_view piece; reader.Next(piece);) WritePiece(piece, lookup, out);
  if (!reader.failed()) return 0;
  out.Discard();
  om::web::ReportReadError(path);
  return -1;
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
