// A configuration image kept in a file (a backup, or a partition read
// whole with omflash read): its first 8192 bytes are the image.
#pragma once

#include <string>

namespace omcfg {

// Reads the image from `path` into `image` (8192 bytes); on failure
// `why` says what failed, with the reason.
bool ReadImageFile(const std::string &path, unsigned char *image, std::string &why);
// Puts `image` in place of the file's first 8192 bytes, keeping the rest
// of the file and its mode. A new file is written and renamed over the
// old one, so a failure leaves the old file as it was.
bool WriteImageFile(const std::string &path, const unsigned char *image, std::string &why);

}  // namespace omcfg
