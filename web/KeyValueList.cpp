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
#include "common/PrintError.h"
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
    om::PrintError("malloc");
    FreeNode(node);
    errno = ENOMEM;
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
    error_ = errno;
    return;
  }
  switch (whole_.Read(file_.get(), st)) {
    case Held::kWhole:
      loaded_ = true;
      file_.Reset();
      break;
    case Held::kFailed:
      error_ = errno;
      read_failed_ = true;
      file_.Reset();
      break;
    case Held::kNoMemory: break;  // read again on each lookup, piece by piece
  }
}

int TableValues::Fail(int err, bool read) const {
  errno = err;
  if (read)
    ReportReadError(path_);
  else
    std::fprintf(stderr, "No such file or directory. (%s)\n", path_);
  errno = err;
  return -1;
}

bool TableValues::Unreadable() const {
  const bool missing = !read_failed_ && (error_ == ENOENT || error_ == ENOTDIR);
  if (error_ == 0 || missing) return false;
  errno = error_;
  return true;
}

int TableValues::Get(const char *key, char *out, unsigned int size) {
  if (size > 0) std::memset(out, 0, size);
  if (error_ != 0) return Fail(error_, read_failed_);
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
  } else {
    // Without memory for the text: through the fixed buffer, from the
    // start; the buffer moves on, so the value is kept in `copy`.
    if (platform::Seek(file_.get(), 0, SEEK_SET) != 0) return Fail(errno, true);
    PieceReader reader(file_.get());
    const Walk walk = ForEachLine(
        reader, true,
        [&](const Line &line) {
          if (line.key != wanted) return true;
          found = true;
          if (!line.value.empty()) std::memcpy(copy, line.value.data(), line.value.size());
          value = std::string_view(copy, line.value.size());
          return true;
        },
        wanted.size());
    if (walk == Walk::kReadError) return Fail(errno, true);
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
    errno = ENOMEM;
    om::PrintError("malloc");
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
  OmNode *const before = *list;
  const om::web::Walk walk = om::web::ForEachLine(file.get(), st, [&](const Line &line) {
    OmNode *node = MakeEntry(line);
    if (node == nullptr) return false;
    node->next = *list;
    *list = node;
    return true;
  });
  if (walk == om::web::Walk::kDone) return 0;
  if (walk == om::web::Walk::kReadError) om::web::ReportReadError(path);
  // Part of a file is not handed on as the whole: the list is given back
  // as it came.
  const int saved = errno;
  while (*list != before) {
    OmNode *next = (*list)->next;
    FreeNode(*list);
    *list = next;
  }
  errno = saved;
  return -1;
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
