// The keyword table a CGI program writes for one page and removes after
// the page is out.
#include "OmCgi.h"
#include "platform/Platform.h"

namespace {

// The path recorded by GetVarPath; the caller keeps the text alive.
char *gTablePath = nullptr;

}  // namespace

extern "C" {

OMCGI_API char *GetVarPath(char *path) {
  gTablePath = path;
  return path;
}

OMCGI_API int DelTableFile(void) {
  if (gTablePath == nullptr) return -1;
  return om::platform::Remove(gTablePath) == 0 ? 0 : -1;
}

}  // extern "C"
