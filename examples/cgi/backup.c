/* Backup and restore of the configuration: the stored image as a file to
 * download, a restore from such a file, and saving to and restoring from
 * the mirror partition. Administrator only. Every restore is checked in
 * full before anything is stored, and nothing is stored on a refusal. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "page.h"

static unsigned char gImage[OM_SYS_CFG_SIZE];
/* Room for one byte more than an image, to tell a longer file. */
static unsigned char gUpload[OM_SYS_CFG_SIZE + 1];
static OmMultipart gForm;

static int show(Page *p, const char *status) {
  page_title(p, "T_TITLE_BACKUP");
  return page_render(p, status, "backup");
}

static int refuse(Page *p, const char *key, const char *status) {
  page_message(p, key, "error");
  return show(p, status);
}

/* An image whose every byte is the erased value was never written. */
static int all_erased(const unsigned char *image) {
  size_t i;
  for (i = 0; i < OM_SYS_CFG_SIZE; ++i)
    if (image[i] != 0xFF) return 0;
  return 1;
}

static int store_image(const unsigned char *image) {
  int quiet, rc;
  memcpy(gOmSysCfg, image, OM_SYS_CFG_SIZE);
  quiet = page_quiet_begin();
  page_hold_signals();
  rc = OmSysCfgStore();
  page_release_signals();
  page_quiet_end(quiet);
  return rc;
}

/* The file name: the device name in characters that are safe in a header
 * and in every file system, and the date (UTC). */
static void file_name(char *out, size_t size) {
  const OmCfgValue v = OmSysGetCfg(CFG_DEVICE_NAME);
  char name[40];
  size_t i, n = 0;
  time_t now = time(NULL);
  struct tm tm;
  char date[16] = "00000000";
  for (i = 0; v.value[i] != '\0' && i < 32 && n < sizeof name - 1; ++i) {
    const unsigned char c = v.value[i];
    const int keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                     c == '_' || c == '.';
    name[n++] = keep ? (char)c : '_';
  }
  name[n] = '\0';
  if (n == 0) snprintf(name, sizeof name, "device");
  if (gmtime_r(&now, &tm) != NULL) strftime(date, sizeof date, "%Y-%m-%d", &tm);
  snprintf(out, size, "%s-config-%s.bin", name, date);
}

static int download(Page *p) {
  char name[80];
  int rc, quiet = page_quiet_begin();
  page_hold_signals();
  rc = OmSysCfgReadFlash(gImage, OM_SYS_CFG_SIZE);
  page_release_signals();
  page_quiet_end(quiet);
  if (rc != 0) return refuse(p, "M_NO_CONFIG", "503 Service Unavailable");
  memcpy(gOmSysCfg, gImage, OM_SYS_CFG_SIZE);
  file_name(name, sizeof name);
  page_security_headers(1);
  printf("Content-Type: application/octet-stream\r\nContent-Length: %d\r\n", OM_SYS_CFG_SIZE);
  printf("Content-Disposition: attachment; filename=\"%s\"\r\n\r\n", name);
  fwrite(gImage, 1, OM_SYS_CFG_SIZE, stdout);
  fflush(stdout);
  return 0;
}

/* A restore from an uploaded file: fields "config" (the file) and
 * "confirm" (yes), in any order. */
static int restore_file(Page *p) {
  unsigned got;
  size_t length = 0;
  int r, in_file = 0, in_confirm = 0, have_file = 0;
  char confirm[8] = "";
  size_t confirm_len = 0;
  unsigned char piece[512];
  while ((r = OmReadMultipart(&gForm, piece, sizeof piece, &got)) > 0) {
    if (r == OM_MULTIPART_PART) {
      in_file = strcmp(gForm.name, "config") == 0 && gForm.has_filename;
      in_confirm = strcmp(gForm.name, "confirm") == 0;
      if (in_file) have_file = gForm.filename[0] != '\0';
      continue;
    }
    if (in_file) {
      /* Bytes beyond the room are only counted. */
      if (length < sizeof gUpload) {
        const size_t take = got < sizeof gUpload - length ? got : sizeof gUpload - length;
        memcpy(gUpload + length, piece, take);
      }
      length += got;
    } else if (in_confirm) {
      if (confirm_len + got < sizeof confirm) memcpy(confirm + confirm_len, piece, got);
      confirm_len += got;
    }
  }
  if (r == OM_MULTIPART_NOT_FORM) return refuse(p, "M_RESTORE_NOT_FORM", "415 Unsupported Media Type");
  if (r != OM_MULTIPART_END) return refuse(p, "M_RESTORE_BROKEN", "400 Bad Request");
  if (!have_file || length == 0) return refuse(p, "M_RESTORE_NO_FILE", "400 Bad Request");
  if (length != OM_SYS_CFG_SIZE) {
    char text[300], html[400];
    page_text(p, "M_RESTORE_SIZE", text, sizeof text);
    snprintf(html, sizeof html, "%s <span id=\"restore-size\">%lu</span>", text, (unsigned long)length);
    page_var_html(p, "MESSAGE", html);
    page_var(p, "MSGCLASS", "msg error");
    return show(p, "400 Bad Request");
  }
  if (confirm_len >= sizeof confirm || strcmp(confirm, "yes") != 0)
    return refuse(p, "M_RESTORE_CONFIRM", "400 Bad Request");
  if (all_erased(gUpload)) return refuse(p, "M_RESTORE_ERASED", "400 Bad Request");
  if (store_image(gUpload) != 0) return refuse(p, "M_STORE_FAILED", "500 Internal Server Error");
  page_redirect(p, SITE_URL_BACKUP, "restored", 1);
  return 0;
}

static int mirror(Page *p) {
  const char *action = page_field(p, "action");
  const char *confirm = page_field(p, "confirm");
  int quiet, rc;
  if (action == NULL || (strcmp(action, "mirror-save") != 0 && strcmp(action, "mirror-restore") != 0))
    return refuse(p, "M_BAD_ACTION", "400 Bad Request");
  if (confirm == NULL || strcmp(confirm, "yes") != 0) return refuse(p, "M_MIRROR_CONFIRM", "400 Bad Request");
  quiet = page_quiet_begin();
  page_hold_signals();
  if (strcmp(action, "mirror-save") == 0) {
    rc = OmSysCfgReadFlash(gImage, OM_SYS_CFG_SIZE);
    page_release_signals();
    page_quiet_end(quiet);
    if (rc != 0) return refuse(p, "M_NO_CONFIG", "503 Service Unavailable");
    quiet = page_quiet_begin();
    page_hold_signals();
    rc = OmSysMirSave2Flash(gImage, OM_SYS_CFG_SIZE);
    page_release_signals();
    page_quiet_end(quiet);
    if (rc != 0) return refuse(p, "M_MIRROR_SAVE_FAILED", "500 Internal Server Error");
    page_redirect(p, SITE_URL_BACKUP, "mirrored", 1);
    return 0;
  }
  rc = OmSysMirReadFlash(gImage, OM_SYS_CFG_SIZE);
  page_release_signals();
  page_quiet_end(quiet);
  if (rc != 0) return refuse(p, "M_MIRROR_READ_FAILED", "503 Service Unavailable");
  if (all_erased(gImage)) return refuse(p, "M_MIRROR_EMPTY", "409 Conflict");
  if (store_image(gImage) != 0) return refuse(p, "M_STORE_FAILED", "500 Internal Server Error");
  page_redirect(p, SITE_URL_BACKUP, "unmirrored", 1);
  return 0;
}

static int is_multipart(void) {
  const char *type = getenv("CONTENT_TYPE");
  return type != NULL && strncmp(type, "multipart/", 10) == 0;
}

int main(void) {
  static const struct {
    const char *name, *key;
  } kNotes[] = {{"restored", "M_RESTORED"}, {"mirrored", "M_MIRRORED"}, {"unmirrored", "M_UNMIRRORED"}};
  Page p;
  char note[16], get[16];
  int rc, quiet, loaded;
  size_t i;

  /* A restore is a file of 8192 bytes in a multipart form. */
  static const RequestRules kRules = {0, 1, 16384};
  if (page_begin_with(&p, SITE_URL_BACKUP, &kRules) != 0) return 1;
  if (page_session(&p, 1) != 0) {
    page_end(&p);
    return 0;
  }
  if (page_is_post()) {
    rc = is_multipart() ? restore_file(&p) : mirror(&p);
  } else {
    GetUrlValue("get", get, sizeof get);
    if (strcmp(get, "config") == 0) {
      rc = download(&p);
      page_end(&p);
      return rc == 0 ? 0 : 1;
    }
    quiet = page_quiet_begin();
    page_hold_signals();
    loaded = OmSysCfgReadFlash(gOmSysCfg, OM_SYS_CFG_SIZE) == 0;
    page_release_signals();
    page_quiet_end(quiet);
    if (!loaded) page_message(&p, "M_NO_CONFIG", "error");
    GetUrlValue("msg", note, sizeof note);
    for (i = 0; i < sizeof kNotes / sizeof kNotes[0]; ++i)
      if (strcmp(note, kNotes[i].name) == 0) page_message(&p, kNotes[i].key, "ok");
    rc = show(&p, NULL);
  }
  page_end(&p);
  return rc == 0 ? 0 : 1;
}
