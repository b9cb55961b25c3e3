// One key/value file read once for several single values (the web settings
// of one call): each lookup gives the result, the output and the message
// that OmGetTableValue would give for it.
#pragma once

#include "platform/Fd.h"
#include "web/PieceReader.h"

namespace om::web {

class TableValues {
 public:
  // Opens and reads `path` (kept by reference) now; nothing is reported yet.
  explicit TableValues(const char *path);
  TableValues(const TableValues &) = delete;
  TableValues &operator=(const TableValues &) = delete;

  // As OmGetTableValue(key, path, out, size).
  int Get(const char *key, char *out, unsigned int size);

  // The file is there but could not be opened or read whole (errno set
  // to why): what Get answers may miss keys that the file holds. A file
  // that does not exist is no such failure.
  bool Unreadable() const;

 private:
  const char *path_;
  Fd file_;             // still open only when the text could not be held whole
  WholeText whole_;
  bool loaded_ = false;
  int error_ = 0;       // why the file could not be opened or read whole
};

}  // namespace om::web
