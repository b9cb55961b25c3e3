// The image upload interface: an OSD image streamed piece by piece into
// partition 10 over the streaming access (node "/tmp/romfsdnd").
#include <cerrno>

#include "OmCgi.h"

extern "C" {

OMCGI_API int OmApiOpenImage(void) {
  const int fd = OmOpenFlashFs(OM_MTD_INDEX_OSD);
  if (fd < 0) return -1;
  // Block by block over the whole partition; a failed block is reported by
  // the erase step and passed over.
  while (OmEraseFlashFs(fd) != 0) {
  }
  return fd;
}

OMCGI_API int OmApiWriteImage(int fd, const void *data, int length) {
  // A negative length would turn into a read far past the caller's buffer.
  if (length < 0) {
    errno = EINVAL;
    return -1;
  }
  return OmWriteFlashFs(fd, data, static_cast<unsigned>(length));
}

OMCGI_API int OmApiCloseImage(int fd) { return OmCloseFlashFs(fd); }

}  // extern "C"
