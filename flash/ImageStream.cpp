// The image upload interface: an OSD image streamed piece by piece into
// partition 10 over the streaming access (node "/tmp/romfsdnd").
#include <cerrno>

#include "OmCgi.h"
#include "flash/StreamErase.h"

extern "C" {

OMCGI_API int OmApiOpenImage(void) {
  const int fd = OmOpenFlashFs(OM_MTD_INDEX_OSD);
  if (fd < 0) return -1;
  // Block by block over the whole partition; a bad block is reported by
  // the erase step and passed over. A block left unerased that is not
  // marked bad ends the open: an image written over it would be corrupt.
  while (OmEraseFlashFs(fd) != 0) {
    if (const int err = om::flash::StreamEraseError(fd); err != 0) {
      OmCloseFlashFs(fd);
      errno = err;
      return -1;
    }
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
