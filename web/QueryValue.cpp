// One parameter of the query string, undecoded, for the pages' links.
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "OmCgi.h"
#include "web/QueryPieces.h"
#include "platform/Platform.h"

namespace {

// Copies as much of `text` as fits in out with its terminator.
void CopyCut(std::string_view text, char *out, std::size_t size) {
  if (size == 0) return;
  const std::size_t n = text.size() < size - 1 ? text.size() : size - 1;
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
}

}  // namespace

extern "C" {

OMCGI_API int GetUrlValue(const char *name, char *out, unsigned int size) {
  if (size > 0) std::memset(out, 0, size);
  if (const char *query = om::platform::GetEnv("QUERY_STRING")) {
    // Pieces pair up as name, value, name, value: an empty value is
    // skipped and shifts the pairing behind it, as the pages expect.
    om::web::PieceCutter cutter(query, "=&");
    std::string_view key, value;
    while (cutter.Next(key)) {
      const bool has_value = cutter.Next(value);
      if (key == name) {
        if (has_value) CopyCut(value, out, size);
        break;
      }
      if (!has_value) break;
    }
  }
  if (size > 0 && out[0] == '\0') CopyCut("web", out, size);
  return 0;
}

}  // extern "C"
