// The KEY=VALUE text files of the device (support file, web settings,
// keyword tables) and the in-memory lists read from them.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#include "OmCgi.h"
#include "platform/Fd.h"
#include "platform/Platform.h"
#include "web/KeyValueLine.h"
#include "web/PieceReader.h"
#include "web/TableValues.h"

namespace {

using om::web::Line;

char *CopyText(std::string_view text) {
  char *copy = static_cast<char *>(om::platform::Malloc(text.size() + 1));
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

namespace om::web {

TableValues::TableValues(const char *path) : path_(path) {
  struct stat st {};
  file_.Reset(OpenTextFile(path, st));
  if (!file_.ok()) {
    if (errno != ENOENT && errno != ENOTDIR) error_ = errno;
  } else if (whole_.Read(file_.get(), st)) {
    loaded_ = true;
    error_ = whole_.read_error();
    file_.Reset();
  } else {
    error_ = errno;
  }
}

bool TableValues::Unreadable() const {
  if (error_ != 0) errno = error_;
  return error_ != 0;
}

int TableValues::Get(const char *key, char *out, unsigned int size) {
  if (size > 0) std::memset(out, 0, size);
  if (!loaded_ && !file_.ok()) {
    std::fprintf(stderr, "No such file or directory. (%s)\n", path_);
    return -1;
  }
  const std::string_view wanted(key);
  bool found = false;
  std::string_view value;
  char copy[1024];  // a piece, and so a value, has at most 1023 bytes
  // The last line with the key wins. A key is followed by "=" or is the
  // whole piece, so shorter pieces are passed over unsplit.
  if (loaded_) {
    TextPieces pieces(whole_.text());
    ForEachLine(
        pieces, whole_.has_zero(),
        [&](const Line &line) {
          if (line.key == wanted) found = true, value = line.value;
          return true;
        },
        wanted.size());
  } else if (platform::Seek(file_.get(), 0, SEEK_SET) == 0) {
    // Without memory for the text: through the fixed buffer, from the
    // start; the buffer moves on, so the value is kept in `copy`.
    PieceReader reader(file_.get());
    ForEachLine(
        reader, true,
        [&](const Line &line) {
          if (line.key != wanted) return true;
          found = true;
          if (!line.value.empty()) std::memcpy(copy, line.value.data(), line.value.size());
          value = std::string_view(copy, line.value.size());
          return true;
        },
        wanted.size());
  }
  if (!found) {
    std::fprintf(stderr, "GetConfigValue (%s) Search Error\n", key);
    return -1;
  }
  // A value that does not fit is left out rather than cut.
  if (value.size() < size) {
    if (!value.empty()) std::memcpy(out, value.data(), value.size());
    out[value.size()] = '\0';
  }
  return 0;
}

}  // namespace om::web

extern "C" {

OMCGI_API OmNode *AddNode(void) {
  auto *node = static_cast<OmNode *>(om::platform::Malloc(sizeof(OmNode)));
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
  struct stat st {};
  om::Fd file(om::web::OpenTextFile(path, st));
  if (!file.ok()) {
    std::fprintf(stderr, "No such file or directory. (%s)\n", path);
    return -1;
  }
  const bool whole = om::web::ForEachLine(file.get(), st, [&](const Line &line) {
    OmNode *node = MakeEntry(line);
    if (node == nullptr) return false;
    node->next = *list;
    *list = node;
    return true;
  });
  return whole ? 0 : -1;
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
  // The answer of reading the file into a list and searching it: the last
  // line with the key wins. The file is still read whole on every call,
  // but no list is built only to be freed again.
  om::web::TableValues values(path);
  return values.Get(key, out, size);
}

}  // extern "C"
