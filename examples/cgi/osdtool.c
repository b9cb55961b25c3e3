/* The OSD image upload: a file field of a multipart/form-data form. The
 * whole file is received first, into an unlinked file in the device's
 * /tmp (tmpfs), bounded by the partition's capacity; only a file that
 * came whole and fits is written, with the streamed image calls in whole
 * flash pages, then read back and compared. Administrator only.
 *
 * So a client that goes away, a refused file or a page ended by a signal
 * while the file comes leave the stored image as it was: nothing is
 * erased before the request is over. */
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <signal.h>
#include <strings.h>
#include <sys/statvfs.h>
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
 * the browser, still sending, gets the answer instead of a reset. The
 * reader takes no byte past CONTENT_LENGTH. */
static void drain(void) {
  unsigned got;
  while (OmReadMultipart(&gForm, gChunk, sizeof gChunk, &got) > 0) {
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

/* An unlinked file in the device's /tmp: nothing of it outlives the page,
 * however the page ends. -1 with errno set when it cannot be made. */
static int spool_open(void) {
  char path[600];
  sigset_t all, saved;
  int fd, err;
  const int n = snprintf(path, sizeof path, "%s/tmp/omosdXXXXXX", page_device_root());
  if (n < 0 || (size_t)n >= sizeof path) {
    errno = ENAMETOOLONG;
    return -1;
  }
  sigfillset(&all);
  /* No signal between creating the file and removing its name. */
  if (sigprocmask(SIG_BLOCK, &all, &saved) != 0) return -1;
  fd = mkstemp(path);
  err = errno;
  if (fd >= 0 && unlink(path) != 0) {
    err = errno;
    close(fd);
    fd = -1;
  }
  if (sigprocmask(SIG_SETMASK, &saved, NULL) != 0 && fd >= 0) {
    err = errno;
    close(fd);
    fd = -1;
  }
  errno = err;
  return fd;
}

static int write_all(int fd, const unsigned char *data, size_t n) {
  while (n > 0) {
    const ssize_t w = write(fd, data, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return -1;
    data += w;
    n -= (size_t)w;
  }
  return 0;
}

/* 1 when the device's /tmp has room for `need` more bytes. */
static int room_for(int fd, unsigned long need) {
  struct statvfs st;
  /* Without figures (a file system with no size, as ramfs) the writes
   * will tell. */
  if (fstatvfs(fd, &st) != 0 || st.f_blocks == 0) return 1;
  return (unsigned long long)st.f_bavail * st.f_frsize >= need;
}

/* Writes length bytes of the spool to the partition: 0, or -1 when a
 * write failed. Signals wait from the erase to the close. */
static int write_flash(int spool, const Geometry *g, unsigned long length, int *busy) {
  unsigned long done = 0;
  int fd, quiet, err, failed = 0;
  *busy = 0;
  if (lseek(spool, 0, SEEK_SET) != 0) return -1;
  page_hold_signals();
  quiet = page_quiet_begin();
  errno = 0;
  fd = OmApiOpenImage();
  err = errno;
  if (fd < 0) {
    page_quiet_end(quiet);
    page_release_signals();
    *busy = err == EEXIST;
    return -1;
  }
  while (done < length && !failed) {
    size_t n = length - done < CHUNK ? (size_t)(length - done) : CHUNK, whole;
    const ssize_t got = read(spool, gChunk, n);
    if (got <= 0) {
      failed = 1;
      break;
    }
    n = whole = (size_t)got;
    /* The last piece is padded to a whole page with erased bytes. */
    if (whole % g->writesize != 0) {
      const size_t pad = g->writesize - whole % g->writesize;
      memset(gChunk + whole, 0xFF, pad);
      whole += pad;
    }
    if (OmApiWriteImage(fd, gChunk, (int)whole) != (int)whole) failed = 1;
    done += (unsigned long)n;
  }
  /* The close writes a page still held back; its failure is a write's. */
  if (OmApiCloseImage(fd) != 0) failed = 1;
  page_quiet_end(quiet);
  page_release_signals();
  return failed ? -1 : 0;
}

static int upload(Page *p, const Geometry *g) {
  unsigned got;
  unsigned long length = 0, crc = 0, back = 0;
  int r, spool, in_image = 0, images = 0, busy;

  spool = spool_open();
  if (spool < 0) return refuse(p, "M_OSD_NO_ROOM", "507 Insufficient Storage");
  /* The file field "image"; other fields are passed over. Only the file's
   * own bytes count against the partition. */
  while ((r = OmReadMultipart(&gForm, gChunk, sizeof gChunk, &got)) > 0) {
    if (r == OM_MULTIPART_PART) {
      in_image = strcmp(gForm.name, "image") == 0;
      if (!in_image) continue;
      if (++images > 1) r = -3;
      else if (gForm.filename[0] == '\0') r = -4;
      else if (!kind_ok(gForm.filename)) r = -5;
      /* The whole part can be larger than the partition: then refused
       * once the bytes are there. Too little room is told at once. */
      else if (!room_for(spool, gForm.max_rest < (long long)g->capacity ? (unsigned long)gForm.max_rest : g->capacity)) r = -6;
      if (r < 0) break;
      continue;
    }
    if (!in_image) continue;
    if (length + got > g->capacity) {
      r = -7;
      break;
    }
    crc = crc32_update(crc, gChunk, got);
    if (write_all(spool, gChunk, got) != 0) {
      r = errno == ENOSPC ? -6 : -8;
      break;
    }
    length += got;
  }
  if (r == OM_MULTIPART_END && images > 0 && length == 0) r = -4;
  if (r == OM_MULTIPART_END && images == 0) r = -4;
  if (r != OM_MULTIPART_END) {
    static const struct {
      int r;
      const char *key, *status;
    } kRefusals[] = {
        {OM_MULTIPART_NOT_FORM, "M_OSD_NOT_FORM", "415 Unsupported Media Type"},
        {OM_MULTIPART_BAD, "M_OSD_BROKEN", "400 Bad Request"},
        {-3, "M_OSD_TWO_FILES", "400 Bad Request"},
        {-4, "M_OSD_EMPTY", "400 Bad Request"},
        {-5, "M_OSD_KIND", "415 Unsupported Media Type"},
        {-6, "M_OSD_NO_ROOM", "507 Insufficient Storage"},
        {-7, "M_OSD_TOO_LARGE", "413 Payload Too Large"},
        {-8, "M_OSD_NO_ROOM", "500 Internal Server Error"},
    };
    size_t i;
    close(spool);
    for (i = 0; i < sizeof kRefusals / sizeof kRefusals[0]; ++i)
      if (kRefusals[i].r == r) return refuse(p, kRefusals[i].key, kRefusals[i].status);
    return refuse(p, "M_OSD_BROKEN", "400 Bad Request");
  }

  /* The whole file is here and fits: only now is the partition erased. */
  if (write_flash(spool, g, length, &busy) != 0) {
    close(spool);
    if (busy) return refuse(p, "M_OSD_BUSY", "409 Conflict");
    page_message(p, "M_OSD_WRITE_FAILED", "error");
    return show(p, "500 Internal Server Error");
  }
  close(spool);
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
