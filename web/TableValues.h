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

  // As OmGetTableValue(key, path, out, size): -1 (errno set, the file's
  // message written) also when the file could not be read.
  int Get(const char *key, char *out, unsigned int size);

  // The file is there but could not be opened or read (errno set to why):
  // no key can be told missing. A file that does not exist is no such
  // failure.
  bool Unreadable() const;

 private:
  // Reports why the file gives no answer (errno `err`: a failed read when
  // `read`, else a failed open) and returns -1.
  int Fail(int err, bool read) const;

  const char *path_;
  int error_ = 0;            // errno of a failed open or read
  bool read_failed_ = false;  // it opened, but a read failed
  Fd file_;             // still open only when the text could not be held whole
  WholeText whole_;
  bool loaded_ = false;
};

}  // namespace om::web
