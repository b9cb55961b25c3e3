/* The OSD image upload: a file field of a multipart/form-data form, read as
 * a stream (OmReadMultipart) and written with the streamed image calls in
 * whole flash pages, then read back and compared. Administrator only.
 *
 * Nothing is erased before the request has passed every check that can be
 * made before the data: the form's framing, the file's kind, its size
 * against the partition (from the part's bound), a first piece of data,
 * and a free upload node. */
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

#include "page.h"

/* One write: a multiple of every page size the device's flash has. */
enum { CHUNK = 16384 };

static unsigned char gChunk[CHUNK];
static unsigned char gBack[CHUNK];
static OmMultipart gForm;

typedef struct Geometry {
  unsigned size, erasesize, writesize;
  unsigned capacity; /* the bytes of the usable blocks: the largest image */
  int nand;
} Geometry;

static unsigned long crc32_update(unsigned long crc, const unsigned char *p, size_t n) {
  size_t i;
  int k;
  crc = ~crc & 0xFFFFFFFFUL;
  for (i = 0; i < n; ++i) {
    crc ^= p[i];
    for (k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320UL & (0UL - (crc & 1UL)));
  }
  return ~crc & 0xFFFFFFFFUL;
}

static int show(Page *p, const char *status) {
  page_title(p, "T_TITLE_OSD");
  return page_render(p, status, "osdtool");
}

/* The rest of the request is read and dropped before a refusal, so that
 * the browser, still sending, gets the answer instead of a reset. */
static void drain(void) {
  unsigned got;
  while (OmReadMultipart(&gForm, gChunk, sizeof gChunk, &got) > 0) {
  }
  while (fread(gChunk, 1, sizeof gChunk, stdin) > 0) {
  }
}

static int refuse(Page *p, const char *key, const char *status) {
  drain();
  page_message(p, key, "error");
  return show(p, status);
}

/* The partition's geometry, through a streaming open that erases nothing.
 * 0, 1 when the upload node is taken (another upload), -1 otherwise. */
static int geometry(Geometry *g) {
  int fd, quiet, err;
  page_hold_signals();
  quiet = page_quiet_begin();
  errno = 0;
  fd = OmOpenFlashFs(OM_MTD_INDEX_OSD);
  err = errno;
  if (fd >= 0) {
    g->size = meminfo.size;
    g->erasesize = meminfo.erasesize;
    g->writesize = meminfo.writesize > 0 ? meminfo.writesize : 1;
    g->nand = meminfo.type == MTD_NANDFLASH;
    g->capacity = g->size;
    /* The streamed writes pass over bad blocks, which hold nothing. */
    if (g->nand && g->erasesize > 0) {
      unsigned long offset = 0, good = 0;
      int usable;
      while (offset < g->size && (usable = OmNandSkipBadBlock(fd, (unsigned)offset)) >= 0 &&
             (unsigned long)usable < g->size) {
        ++good;
        offset = (unsigned long)usable + g->erasesize;
      }
      g->capacity = (unsigned)(good * g->erasesize);
    }
    OmCloseFlashFs(fd);
  }
  page_quiet_end(quiet);
  page_release_signals();
  if (fd >= 0) return 0;
  return err == EEXIST ? 1 : -1;
}

static int kind_ok(const char *filename) {
  const char *dot = strrchr(filename, '.');
  return dot != NULL && (strcasecmp(dot, ".bin") == 0 || strcasecmp(dot, ".img") == 0);
}

/* Fills the chunk from the current part: the count of bytes (less than
 * CHUNK only at the part's end); *r the reader's last result. */
static size_t fill_chunk(int *r) {
  size_t n = 0;
  unsigned got;
  while (n < CHUNK) {
    /* A page that is being ended reads no more. */
    if (page_signal_pending()) {
      *r = OM_MULTIPART_BAD;
      return n;
    }
    *r = OmReadMultipart(&gForm, gChunk + n, (unsigned)(CHUNK - n), &got);
    if (*r != OM_MULTIPART_DATA) return n;
    n += got;
  }
  return n;
}

/* Reads the stored image back as the streamed writes laid it down (from
 * block 0 on, bad blocks passed over): 0 and its CRC-32 over length bytes
 * in *out, or -1 when it cannot be read. */
static int read_back(const Geometry *g, unsigned long length, unsigned long *out) {
  unsigned long crc = 0, done = 0, block = 0;
  int result = -1;
  int quiet, fd;
  page_hold_signals();
  quiet = page_quiet_begin();
  fd = OmOpenFlashFs(OM_MTD_INDEX_OSD);
  if (fd < 0) {
    page_quiet_end(quiet);
    page_release_signals();
    return -1;
  }
  while (done < length) {
    unsigned long in_block = 0;
    if (g->nand) {
      const int usable = OmNandSkipBadBlock(fd, (unsigned)block);
      if (usable < 0) break;
      block = (unsigned long)usable;
    }
    if (lseek(fd, (off_t)block, SEEK_SET) < 0) break;
    while (in_block < g->erasesize && done < length) {
      size_t want = CHUNK;
      ssize_t n;
      if (want > g->erasesize - in_block) want = g->erasesize - in_block;
      if (want > length - done) want = length - done;
      n = read(fd, gBack, want);
      if (n <= 0) break;
      crc = crc32_update(crc, gBack, (size_t)n);
      in_block += (unsigned long)n;
      done += (unsigned long)n;
    }
    if (in_block < g->erasesize && done < length) break;
    block += g->erasesize;
  }
  /* Not folded into the result: a CRC with its top bit set is no
   * failure where long has 32 bits. */
  if (done == length) {
    *out = crc;
    result = 0;
  }
  OmCloseFlashFs(fd);
  page_quiet_end(quiet);
  page_release_signals();
  return result;
}

static int upload(Page *p, const Geometry *g) {
  unsigned got;
  unsigned long length = 0, crc = 0;
  long long bound;
  size_t n;
  int r, fd, quiet, failed = 0, too_large = 0;
  unsigned long back = 0;

  /* The first part that is the file field; other fields are passed over. */
  for (;;) {
    r = OmReadMultipart(&gForm, gChunk, sizeof gChunk, &got);
    if (r == OM_MULTIPART_NOT_FORM) return refuse(p, "M_OSD_NOT_FORM", "415 Unsupported Media Type");
    if (r == OM_MULTIPART_BAD) return refuse(p, "M_OSD_BROKEN_FORM", "400 Bad Request");
    if (r == OM_MULTIPART_END) return refuse(p, "M_OSD_EMPTY", "400 Bad Request");
    if (r == OM_MULTIPART_PART && strcmp(gForm.name, "image") == 0) break;
  }
  if (gForm.filename[0] == '\0') return refuse(p, "M_OSD_EMPTY", "400 Bad Request");
  if (!kind_ok(gForm.filename)) return refuse(p, "M_OSD_KIND", "415 Unsupported Media Type");
  /* Browsers end the body with a line end after the closing boundary. */
  bound = gForm.max_rest - 2;
  if (bound > (long long)g->capacity) return refuse(p, "M_OSD_TOO_LARGE", "413 Payload Too Large");

  n = fill_chunk(&r);
  if (r == OM_MULTIPART_BAD) return refuse(p, "M_OSD_BROKEN_FORM", "400 Bad Request");
  if (n == 0) return refuse(p, "M_OSD_EMPTY", "400 Bad Request");

  /* From the erase to the close the partition is the library's. */
  page_hold_signals();
  quiet = page_quiet_begin();
  errno = 0;
  fd = OmApiOpenImage();
  {
    const int err = errno;
    page_quiet_end(quiet);
    if (fd < 0) {
      page_release_signals();
      return refuse(p, err == EEXIST ? "M_OSD_BUSY" : "M_OSD_NO_FLASH", "409 Conflict");
    }
  }

  quiet = page_quiet_begin();
  while (n > 0) {
    size_t whole = n;
    if (length + n > g->capacity) {
      too_large = 1;
      break;
    }
    crc = crc32_update(crc, gChunk, n);
    length += (unsigned long)n;
    /* The last piece is padded to a whole page with erased bytes. */
    if (whole % g->writesize != 0) {
      const size_t pad = g->writesize - whole % g->writesize;
      memset(gChunk + whole, 0xFF, pad);
      whole += pad;
    }
    if (OmApiWriteImage(fd, gChunk, (int)whole) != (int)whole) {
      failed = 1;
      break;
    }
    if (r != OM_MULTIPART_DATA) break; /* that was the part's end */
    n = fill_chunk(&r);
    if (r == OM_MULTIPART_BAD) break;
  }
  /* The close writes a page still held back; its failure is a write's. */
  if (OmApiCloseImage(fd) != 0) failed = 1;
  page_quiet_end(quiet);
  page_release_signals();

  if (too_large) return refuse(p, "M_OSD_TOO_LARGE_LATE", "413 Payload Too Large");
  if (failed) return refuse(p, "M_OSD_WRITE_FAILED", "500 Internal Server Error");
  /* The rest of the form: the body must end well for the image to count. */
  while (r > 0) r = OmReadMultipart(&gForm, gChunk, sizeof gChunk, &got);
  if (r != OM_MULTIPART_END) return refuse(p, "M_OSD_BROKEN", "400 Bad Request");

  if (read_back(g, length, &back) != 0 || back != crc) {
    page_message(p, "M_OSD_VERIFY_FAILED", "error");
    return show(p, "500 Internal Server Error");
  }
  {
    char args[48];
    snprintf(args, sizeof args, "msg=stored&size=%lu", length);
    page_redirect_args(p, URL_OSDTOOL_CGI, args, 1);
  }
  return 0;
}

int main(void) {
  Page p;
  Geometry g;
  char note[16], size[24];
  int rc, geo;

  /* The image's size is checked against the partition by the page. */
  static const RequestRules kRules = {0, 1, 0};
  if (page_begin_with(&p, URL_OSDTOOL_CGI, &kRules) != 0) return 1;
  if (page_session(&p, 1) != 0) {
    page_end(&p);
    return 0;
  }
  memset(&g, 0, sizeof g);
  geo = geometry(&g);
  page_var_int(&p, "OSD_MAX", (long)g.capacity);
  if (geo != 0) {
    if (page_is_post()) drain();
    page_message(&p, geo > 0 ? "M_OSD_BUSY" : "M_OSD_NO_FLASH", "error");
    rc = show(&p, geo > 0 ? "409 Conflict" : "503 Service Unavailable");
  } else if (g.writesize > CHUNK || CHUNK % g.writesize != 0 || g.erasesize % g.writesize != 0) {
    if (page_is_post()) drain();
    page_message(&p, "M_OSD_NO_FLASH", "error");
    rc = show(&p, "503 Service Unavailable");
  } else if (page_is_post()) {
    rc = upload(&p, &g);
  } else {
    GetUrlValue("msg", note, sizeof note);
    GetUrlValue("size", size, sizeof size);
    if (strcmp(note, "stored") == 0 && strspn(size, "0123456789") == strlen(size) && strlen(size) < 12) {
      char text[400], html[600];
      page_text(&p, "M_OSD_STORED", text, sizeof text);
      snprintf(html, sizeof html, "%s <span id=\"stored-size\">%s</span>", text, size);
      page_var_html(&p, "MESSAGE", html);
      page_var(&p, "MSGCLASS", "msg ok");
    }
    rc = show(&p, NULL);
  }
  page_end(&p);
  return rc == 0 ? 0 : 1;
}
