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
#include "web/KeyValueLine.h"

namespace {

using om::web::Line;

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
    piece = om::web::TextPart(piece);
    if (om::web::IsComment(piece)) continue;
    OmNode *node = MakeEntry(om::web::SplitLine(piece));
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
  // The answer of reading the file into a list and searching it: the last
  // line with the key wins. The file is still read whole on every call,
  // but no list is built only to be freed again.
  om::Fd file(om::web::OpenTextFile(path));
  if (!file.ok()) {
    std::fprintf(stderr, "No such file or directory. (%s)\n", path);
    return -1;
  }
  const std::string_view wanted(key);
  bool found = false;
  char value[1024];  // a piece, and so a value, has at most 1023 bytes
  std::size_t length = 0;
  om::web::PieceReader reader(file.get());
  for (std::string_view piece; reader.Next(piece);) {
    piece = om::web::TextPart(piece);
    if (om::web::IsComment(piece)) continue;
    const Line line = om::web::SplitLine(piece);
    if (line.key != wanted) continue;
    found = true;
    length = line.value.size();
    if (length != 0) std::memcpy(value, line.value.data(), length);
  }
  if (!found) {
    std::fprintf(stderr, "GetConfigValue (%s) Search Error\n", key);
    return -1;
  }
  // A value that does not fit is left out rather than cut.
  if (length < size) {
    if (length != 0) std::memcpy(out, value, length);
    out[length] = '\0';
  }
  return 0;
}

}  // extern "C"
