#include <cstring>

#include "OmCgi.h"

extern "C" {

OMCGI_API void removespace(char *text) {
  // Only blanks go: a tab or line end before them marks real content.
  for (std::size_t n = std::strlen(text); n > 0 && text[n - 1] == ' '; --n) text[n - 1] = '\0';
}

}  // extern "C"
