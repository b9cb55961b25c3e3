#include "bench/floor/TemplateFloor.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace floor_impl {
namespace {

struct Buffer {
  char *data = nullptr;
  std::size_t size = 0;
  ~Buffer() { std::free(data); }
};

bool ReadWhole(const char *path, Buffer &out) {
  std::FILE *f = std::fopen(path, "rb");
  if (f == nullptr) return false;
  std::fseek(f, 0, SEEK_END);
  const long n = std::ftell(f);
  std::fseek(f, 0, SEEK_SET);
  out.data = static_cast<char *>(std::malloc(static_cast<std::size_t>(n) + 1));
  const bool ok = out.data != nullptr && std::fread(out.data, 1, static_cast<std::size_t>(n), f) == static_cast<std::size_t>(n);
  std::fclose(f);
  out.size = ok ? static_cast<std::size_t>(n) : 0;
  return ok;
}

std::uint64_t Hash(std::string_view s) {
  std::uint64_t h = 14695981039346656037ull;
  for (const char c : s) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  return h;
}

struct Slot {
  std::string_view key, value;
  std::uint64_t hash;
};

class Table {
 public:
  ~Table() { std::free(slots_); }
  bool Init(std::size_t lines) {
    std::size_t cap = 16;
    while (cap < lines * 2) cap *= 2;
    slots_ = static_cast<Slot *>(std::calloc(cap, sizeof(Slot)));
    mask_ = cap - 1;
    return slots_ != nullptr;
  }
  // Later entries replace earlier ones: the file read last wins.
  void Put(std::string_view key, std::string_view value) {
    const std::uint64_t h = Hash(key);
    std::size_t i = h & mask_;
    while (slots_[i].key.data() != nullptr && !(slots_[i].hash == h && slots_[i].key == key)) i = (i + 1) & mask_;
    slots_[i] = {key, value, h};
  }
  const Slot *Find(std::string_view key) const {
    const std::uint64_t h = Hash(key);
    for (std::size_t i = h & mask_; slots_[i].key.data() != nullptr; i = (i + 1) & mask_) {
      if (slots_[i].hash == h && slots_[i].key == key) return &slots_[i];
    }
    return nullptr;
  }

 private:
  Slot *slots_ = nullptr;
  std::size_t mask_ = 0;
};

void Index(const Buffer &b, Table &t) {
  std::string_view rest(b.data, b.size);
  while (!rest.empty()) {
    const std::size_t nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    rest.remove_prefix(nl == std::string_view::npos ? rest.size() : nl + 1);
    const std::size_t first = line.find_first_not_of(" \t");
    if (first != std::string_view::npos && line[first] == '#') continue;
    std::size_t start = 0;
    while (start < line.size() && line[start] == '=') ++start;
    line.remove_prefix(start);
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    t.Put(line.substr(0, eq), line.substr(eq + 1));
  }
}

std::size_t Lines(const Buffer &b) {
  std::size_t n = 1;
  for (const char *p = b.data, *end = b.data + b.size; (p = static_cast<const char *>(std::memchr(p, '\n', end - p))); ++p) ++n;
  return n;
}

// Output gathered in blocks, handed to stdout a block at a time.
class Out {
 public:
  ~Out() { Flush(); }
  void Put(std::string_view s) {
    if (s.size() > sizeof buf_ - used_) {
      Flush();
      if (s.size() >= sizeof buf_) {
        std::fwrite(s.data(), 1, s.size(), stdout);
        return;
      }
    }
    std::memcpy(buf_ + used_, s.data(), s.size());
    used_ += s.size();
  }
  void Flush() {
    std::fwrite(buf_, 1, used_, stdout);
    used_ = 0;
  }

 private:
  std::size_t used_ = 0;
  char buf_[4096];
};

void WriteLine(std::string_view line, const Table &t, Out &out) {
  bool keyword = false;
  for (;;) {
    const std::size_t m = line.find("%%");
    if (m == std::string_view::npos) {
      out.Put(line);
      return;
    }
    const std::string_view seg = line.substr(0, m);
    if (!keyword) {
      out.Put(seg);
    } else if (const Slot *s = t.Find(seg)) {
      out.Put(s->value);
    } else {
      out.Put(seg);
    }
    keyword = !keyword;
    line.remove_prefix(m + 2);
  }
}

}  // namespace

int PrintPage(const char *first, const char *second, const char *tmpl) {
  Buffer a, b, page;
  if (!ReadWhole(first, a) || !ReadWhole(second, b)) return -1;
  Table table;
  if (!table.Init(Lines(a) + Lines(b))) return -1;
  Index(a, table);
  Index(b, table);
  if (!ReadWhole(tmpl, page)) return -1;
  std::string_view rest(page.data, page.size);
  Out out;
  while (!rest.empty()) {
    const std::size_t nl = rest.find('\n');
    const std::size_t n = nl == std::string_view::npos ? rest.size() : nl + 1;
    WriteLine(rest.substr(0, n), table, out);
    rest.remove_prefix(n);
  }
  return 0;
}

}  // namespace floor_impl
