// The KEY=VALUE text files of the device (support file, web settings,
// keyword tables) and the in-memory lists read from them.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "OmCgi.h"
#include "platform/Fd.h"
#include "platform/Platform.h"
#include "web/PieceReader.h"
#include "web/TextView.h"

namespace {

struct Line {
  std::string_view key;
  std::string_view value;
};

constexpr bool IsBlank(char c) { return c == ' ' || c == '\t'; }

constexpr bool IsComment(std::string_view piece) {
  std::size_t i = 0;
  while (i < piece.size() && IsBlank(piece[i])) ++i;
  return i < piece.size() && piece[i] == '#';
}

// Splits one piece (not a comment) into its key and value.
constexpr Line SplitLine(std::string_view piece) {
  std::size_t start = 0;
  while (start < piece.size() && piece[start] == '=') ++start;
  const std::string_view rest = om::web::After(piece, start);
  const std::size_t eq = rest.find('=');
  if (eq == std::string_view::npos) return {rest, {}};
  std::string_view value = om::web::After(rest, eq + 1);
  if (!value.empty() && value.back() == '\n') value.remove_suffix(1);
  return {om::web::Head(rest, eq), value};
}

static_assert(SplitLine("A=1\n").key == "A" && SplitLine("A=1\n").value == "1");
static_assert(SplitLine("=x\n").key == "x\n" && SplitLine("=x\n").value.empty());
static_assert(SplitLine("URL=a=b").value == "a=b");

char *CopyText(std::string_view text) {
  char *copy = static_cast<char *>(std::malloc(text.size() + 1));
  if (copy == nullptr) return nullptr;
  if (!text.empty()) std::memcpy(copy, text.data(), text.size());
  copy[text.size()] = '\0';
  return copy;
}

void FreeNode(OmNode *node) {
  std::free(node->key);
  std::free(node->value);
  std::free(node);
}

// A new entry holding copies of the line's texts, or nullptr (message
// written) when any of the three blocks cannot be allocated.
OmNode *MakeEntry(const Line &line) {
  OmNode *node = AddNode();
  if (node == nullptr) return nullptr;
  node->key = CopyText(line.key);
  node->value = CopyText(line.value);
  if (node->key == nullptr || node->value == nullptr) {
    std::perror("malloc");
    FreeNode(node);
    return nullptr;
  }
  return node;
}

}  // namespace

extern "C" {

OMCGI_API OmNode *AddNode(void) {
  auto *node = static_cast<OmNode *>(std::malloc(sizeof(OmNode)));
  if (node == nullptr) {
    std::perror("malloc");
    return nullptr;
  }
  node->key = nullptr;
  node->value = nullptr;
  node->next = nullptr;
  return node;
}

OMCGI_API int OmCreateNode(const char *path, OmNode **list) {
  om::Fd file(om::web::OpenTextFile(path));
  if (!file.ok()) {
    std::fprintf(stderr, "No such file or directory. (%s)\n", path);
    return -1;
  }
  om::web::PieceReader reader(file.get());
  for (std::string_view piece; reader.Next(piece);) {
    // Keys and values are zero-terminated texts, so a piece ends at its
    // first zero byte, if it holds one.
    piece = std::string_view(piece.data(), strnlen(piece.data(), piece.size()));
    if (IsComment(piece)) continue;
    OmNode *node = MakeEntry(SplitLine(piece));
    if (node == nullptr) return -1;
    node->next = *list;
    *list = node;
  }
  return 0;
}

OMCGI_API void OmDeleteNode(OmNode *list) {
  while (list != nullptr) {
    OmNode *next = list->next;
    FreeNode(list);
    list = next;
  }
}

OMCGI_API OmNode *OmSearchKeyword(OmNode *list, const char *key) {
  for (OmNode *node = list; node != nullptr; node = node->next) {
    if (node->key != nullptr && std::strcmp(node->key, key) == 0) return node;
  }
  return nullptr;
}

OMCGI_API int OmGetConfigValue(const char *key, OmNode *list, char *out, unsigned int size) {
  if (size > 0) std::memset(out, 0, size);
  const OmNode *node = OmSearchKeyword(list, key);
  if (node == nullptr) {
    std::fprintf(stderr, "GetConfigValue (%s) Search Error\n", key);
    return -1;
  }
  // A value that does not fit is left out rather than cut: callers see an
  // empty text and success, as they always have.
  const char *value = node->value != nullptr ? node->value : "";
  const std::size_t len = std::strlen(value);
  if (len < size) std::memcpy(out, value, len + 1);
  return 0;
}

OMCGI_API int OmGetTableValue(const char *key, const char *path, char *out, unsigned int size) {
  if (size > 0) std::memset(out, 0, size);
  OmNode *list = nullptr;
  int rc = OmCreateNode(path, &list);
  if (rc == 0) rc = OmGetConfigValue(key, list, out, size);
  OmDeleteNode(list);
  return rc;
}

}  // extern "C"
