/* Backup and restore of the configuration: the stored image as a file to
 * download, a restore from such a file, and saving to and restoring from
 * the mirror partition. Administrator only. Every restore is checked in
 * full before anything is stored, and nothing is stored on a refusal. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <time.h>

#include "ItemRules.h"
#include "page.h"
#include "text.h"

/* Receives images read from flash or from the mirror, apart from gOmSysCfg, so that a failed read
   or a refused mirror image leaves gOmSysCfg as it was. */
static unsigned char gImage[OM_SYS_CFG_SIZE];
/* Room for one byte more than an image, to tell a longer file. */
static unsigned char gUpload[OM_SYS_CFG_SIZE + 1];
/* Parser state that lasts from one OmReadMultipart call to the next; its name and filename fields
   describe the part being read. */
static OmMultipart gForm;

static int show(Page *p, const char *status) {
  page_title(p, "T_TITLE_BACKUP");
  return page_render(p, status, "backup");
}

/* Returns what show returns, so a caller can refuse and leave in one statement, before any later
   step runs. */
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

/* Copies and stores without any check, so callers must have tested size and content first. If the
   store fails, gOmSysCfg already holds the new image. */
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
  /* At most 32 bytes are taken. The test works byte by byte, so a two-byte UTF-8 letter turns into
     two underscores. */
  for (i = 0; v.value[i] != '\0' && i < 32 && n < sizeof name - 1; ++i) {
    const unsigned char c = v.value[i];
    const int keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                     c == '_' || c == '.';
    name[n++] = keep ? (char)c : '_';
  }
  name[n] = '\0';
  if (n == 0) snprintf(name, sizeof name, "device");
  if (gmtime_r(&now, &tm) != NULL) strftime(date, sizeof date, "%Y-%m-%d", &tm);
  /* At its longest the name has 32 + 8 + 10 + 4 = 54 characters, which fits the 80 bytes that
     download provides. */
  snprintf(out, size, "%s-config-%s.bin", name, date);
}

static int download(Page *p) {
  char name[80];
  int rc, quiet = page_quiet_begin();
  page_hold_signals();
  /* The read is finished and judged before any header goes out, because a refusal renders a whole
     page with its own status. */
  rc = OmSysCfgReadFlash(gImage, OM_SYS_CFG_SIZE);
  page_release_signals();
  page_quiet_end(quiet);
  if (rc != 0) return refuse(p, "M_NO_CONFIG", "503 Service Unavailable");
  /* file_name takes the device name from gOmSysCfg, so the image being sent is put there first. */
  memcpy(gOmSysCfg, gImage, OM_SYS_CFG_SIZE);
  file_name(name, sizeof name);
  page_security_headers(1);
  printf("Content-Type: application/octet-stream\r\nContent-Length: %d\r\n", OM_SYS_CFG_SIZE);
  printf("Content-Disposition: attachment; filename=\"%s\"\r\n\r\n", name);
  /* Written as raw bytes, since an image may contain zeros; the count must equal the
     Content-Length above. */
  fwrite(gImage, 1, OM_SYS_CFG_SIZE, stdout);
  fflush(stdout);
  return 0;
}

/* A restore is two requests. The file (field "config") is checked item by
 * item and shown against the stored settings: what would change and what
 * breaks a rule. Only the preview's own form, which sends the same image
 * back in hex (field "image") with "confirm", stores it, after every check
 * again. */
typedef struct Restore {
  unsigned char problems[OM_CFG_ITEM_COUNT];
  int problem_count;
  int change_count;
  int from_preview; /* the image came from the preview's form */
} Restore;

static char gHex[2 * OM_SYS_CFG_SIZE + 1];

static int hex_digit(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

/* 0 and the image in gUpload, or -1 for anything but 2 * 8192 hex digits. */
static int unhex(size_t length) {
  size_t i;
  if (length != 2 * OM_SYS_CFG_SIZE) return -1;
  for (i = 0; i < OM_SYS_CFG_SIZE; ++i) {
    const int hi = hex_digit(gHex[2 * i]), lo = hex_digit(gHex[2 * i + 1]);
    if (hi < 0 || lo < 0) return -1;
    gUpload[i] = (unsigned char)(hi << 4 | lo);
  }
  return 0;
}

static int item_changes(int id) {
  const OmCfgInfo *e = &cfg_info_table[id];
  return memcmp(gUpload + e->offset, gImage + e->offset, (size_t)e->length) != 0;
}

/* An item's value as shown: up to 256 bytes, each escaped to at most 4. */
enum { SHOWN_SIZE = 4 * 256 + 1 };

static void print_escaped(const char *text) {
  char html[6 * SHOWN_SIZE];
  html_escape(text, html, sizeof html);
  fputs(html, stdout);
}

static void print_text(Page *p, const char *key) {
  char text[512];
  fputs(page_text(p, key, text, sizeof text), stdout);
}

/* The preview: one row for each item that would change or breaks a rule,
 * then the confirmation form when the image may be stored. */
static void print_preview(Page *p, void *context) {
  const Restore *r = context;
  int id;
  size_t i;
  if (r->problem_count > 0 || r->change_count > 0) {
    const char *caption = r->problem_count > 0 ? "T_RESTORE_TABLE_REFUSED" : "T_RESTORE_TABLE";
    /* A region of its own that the keyboard can scroll: values are never
     * broken, so the table can be wider than a phone. */
    printf("<div class=\"table-scroll\" role=\"region\" tabindex=\"0\" aria-labelledby=\"restore-caption\">"
           "<table id=\"restore-preview\"><caption id=\"restore-caption\">");
    print_text(p, caption);
    printf("</caption>\n<thead><tr><th scope=\"col\">");
    print_text(p, "T_RESTORE_ITEM");
    printf("</th><th scope=\"col\">");
    print_text(p, "T_RESTORE_STORED");
    printf("</th><th scope=\"col\">");
    print_text(p, "T_RESTORE_NEW");
    printf("</th><th scope=\"col\">");
    print_text(p, "T_RESTORE_PROBLEM");
    printf("</th></tr></thead>\n<tbody>\n");
    for (id = 0; id < OM_CFG_ITEM_COUNT; ++id) {
      char value[SHOWN_SIZE], key[24];
      const int bad = r->problems[id] != ITEM_OK;
      if (!bad && !item_changes(id)) continue;
      printf("<tr id=\"item-%s\"%s><th scope=\"row\">%s</th><td class=\"value\">", item_name(id),
             bad ? " class=\"bad\"" : "", item_name(id));
      item_format(id, gImage + cfg_info_table[id].offset, value, sizeof value);
      print_escaped(value);
      printf("</td><td class=\"value\">");
      item_format(id, gUpload + cfg_info_table[id].offset, value, sizeof value);
      print_escaped(value);
      printf("</td><td>");
      if (bad) {
        snprintf(key, sizeof key, "M_ITEM_PROBLEM_%u", (unsigned)r->problems[id]);
        printf("<strong>");
        print_text(p, key);
        printf("</strong>");
      }
      printf("</td></tr>\n");
    }
    printf("</tbody></table></div>\n");
  }
  if (r->problem_count == 0 && r->change_count > 0) {
    for (i = 0; i < OM_SYS_CFG_SIZE; ++i) snprintf(gHex + 2 * i, 3, "%02x", gUpload[i]);
    printf("<form method=\"post\" enctype=\"multipart/form-data\" action=\"%s?lang=%s&amp;%s\" class=\"form\" "
           "id=\"restore-confirm-form\">\n<input type=\"hidden\" name=\"image\" value=\"%s\">\n",
           SITE_URL_BACKUP, p->lang, p->sid, gHex);
    printf("<label class=\"choice\"><input type=\"checkbox\" name=\"confirm\" value=\"yes\" required> ");
    print_text(p, "T_BACKUP_CONFIRM_RESTORE");
    printf("</label>\n<button type=\"submit\" class=\"danger\">");
    print_text(p, "T_RESTORE_STORE_BUTTON");
    printf("</button>\n</form>\n");
  }
  printf("<p><a class=\"button secondary\" id=\"restore-cancel\" href=\"%s?lang=%s&amp;%s\">", SITE_URL_BACKUP,
         p->lang, p->sid);
  print_text(p, r->change_count > 0 && r->problem_count == 0 ? "T_RESTORE_CANCEL" : "T_RESTORE_BACK");
  printf("</a></p>\n</main>\n");
}

static int show_preview(Page *p, Restore *r, const char *key, const char *kind, const char *status) {
  page_message(p, key, kind);
  page_var_int(p, "RESTORE_PROBLEMS", r->problem_count);
  page_var_int(p, "RESTORE_CHANGES", r->change_count);
  page_title(p, "T_TITLE_RESTORE");
  return page_render_more(p, status, "restore", print_preview, r);
}

/* Reads the form: the file or the preview's image into gUpload, *length
 * its size; *confirmed for "confirm=yes". The reader's last result, or
 * OM_MULTIPART_BAD for a second image. */
static int read_restore(Restore *rs, size_t *length, int *confirmed) {
  enum { NONE, FILE_PART, IMAGE_PART, CONFIRM_PART } in = NONE;
  unsigned got;
  int r, images = 0;
  char confirm[8] = "";
  size_t confirm_len = 0, hex_len = 0;
  unsigned char piece[512];
  *length = 0;
  while ((r = OmReadMultipart(&gForm, piece, sizeof piece, &got)) > 0) {
    if (r == OM_MULTIPART_PART) {
      in = NONE;
      if (strcmp(gForm.name, "config") == 0 && gForm.has_filename) {
        in = FILE_PART;
        ++images;
      } else if (strcmp(gForm.name, "image") == 0 && !gForm.has_filename) {
        in = IMAGE_PART;
        rs->from_preview = 1;
        ++images;
      } else if (strcmp(gForm.name, "confirm") == 0) {
        in = CONFIRM_PART;
      }
      /* Two files are never joined into one image. */
      if (images > 1) return -3;
      continue;
    }
    if (in == FILE_PART) {
      /* Bytes beyond the room are only counted. */
      if (*length < sizeof gUpload) {
        const size_t take = got < sizeof gUpload - *length ? got : sizeof gUpload - *length;
        memcpy(gUpload + *length, piece, take);
      }
      *length += got;
    } else if (in == IMAGE_PART) {
      if (hex_len + got < sizeof gHex) memcpy(gHex + hex_len, piece, got);
      hex_len += got;
    } else if (in == CONFIRM_PART) {
      if (confirm_len + got < sizeof confirm) memcpy(confirm + confirm_len, piece, got);
      confirm_len += got;
    }
  }
  *confirmed = confirm_len < sizeof confirm && strcmp(confirm, "yes") == 0;
  if (r == OM_MULTIPART_END && rs->from_preview) {
    if (unhex(hex_len) != 0) return -4;
    *length = OM_SYS_CFG_SIZE;
  }
  return r;
}

static int restore_file(Page *p) {
  static Restore rs;
  size_t length;
  int r, confirmed = 0, id, loaded, quiet;
  memset(&rs, 0, sizeof rs);
  r = read_restore(&rs, &length, &confirmed);
  if (r == OM_MULTIPART_NOT_FORM) return refuse(p, "M_RESTORE_NOT_FORM", "415 Unsupported Media Type");
  if (r == -3) return refuse(p, "M_RESTORE_TWO_FILES", "400 Bad Request");
  if (r != OM_MULTIPART_END) return refuse(p, "M_RESTORE_BROKEN", "400 Bad Request");
  if (length == 0) return refuse(p, "M_RESTORE_NO_FILE", "400 Bad Request");
  if (length != OM_SYS_CFG_SIZE) {
    char text[300], html[400];
    page_text(p, "M_RESTORE_SIZE", text, sizeof text);
    snprintf(html, sizeof html, "%s <span id=\"restore-size\">%lu</span>", text, (unsigned long)length);
    page_var_html(p, "MESSAGE", html);
    page_var(p, "MSGCLASS", "msg error");
    return show(p, "400 Bad Request");
  }
  if (all_erased(gUpload)) return refuse(p, "M_RESTORE_ERASED", "400 Bad Request");

  /* The stored settings: what the file is shown against, and the model
   * it must be made for. */
  quiet = page_quiet_begin();
  page_hold_signals();
  loaded = OmSysCfgReadFlash(gImage, OM_SYS_CFG_SIZE) == 0;
  page_release_signals();
  page_quiet_end(quiet);
  if (!loaded) return refuse(p, "M_NO_CONFIG", "503 Service Unavailable");
  rs.problem_count = image_problems(gUpload, gImage, rs.problems);
  for (id = 0; id < OM_CFG_ITEM_COUNT; ++id) rs.change_count += item_changes(id);
  if (rs.problem_count > 0)
    return show_preview(p, &rs, rs.problems[CFG_WEB_ADMIN_ID] == ITEM_NO_LOGIN ||
                                        rs.problems[CFG_WEB_ADMIN_PASSWORD] == ITEM_NO_LOGIN
                                    ? "M_RESTORE_NO_LOGIN"
                                    : "M_RESTORE_REFUSED",
                        "error", "400 Bad Request");
  if (rs.change_count == 0) return show_preview(p, &rs, "M_RESTORE_SAME", "ok", NULL);
  if (!rs.from_preview) return show_preview(p, &rs, "M_RESTORE_PREVIEW", "warn", NULL);
  if (!confirmed) return show_preview(p, &rs, "M_RESTORE_CONFIRM", "error", "400 Bad Request");
  if (store_image(gUpload) != 0) return refuse(p, "M_STORE_FAILED", "500 Internal Server Error");
  page_redirect(p, SITE_URL_BACKUP, "restored", 1);
  return 0;
}

static int mirror(Page *p) {
  const char *action = page_field(p, "action");
  const char *confirm = page_field(p, "confirm");
  int quiet, rc;
  /* After this test the action is one of two, so whatever is not mirror-save below is
     mirror-restore. */
  if (action == NULL || (strcmp(action, "mirror-save") != 0 && strcmp(action, "mirror-restore") != 0))
    return refuse(p, "M_BAD_ACTION", "400 Bad Request");
  if (confirm == NULL || strcmp(confirm, "yes") != 0) return refuse(p, "M_MIRROR_CONFIRM", "400 Bad Request");
  quiet = page_quiet_begin();
  page_hold_signals();
  if (strcmp(action, "mirror-save") == 0) {
    /* Saves what is in flash now, not what gOmSysCfg holds. Signals and quiet mode are released
       before each possible refusal, then taken again for the write. */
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
  /* A mirror that was never saved reads as all erased; storing it would wipe the configuration. */
  if (all_erased(gImage)) return refuse(p, "M_MIRROR_EMPTY", "409 Conflict");
  if (store_image(gImage) != 0) return refuse(p, "M_STORE_FAILED", "500 Internal Server Error");
  page_redirect(p, SITE_URL_BACKUP, "unmirrored", 1);
  return 0;
}

static int is_multipart(void) {
  const char *type = getenv("CONTENT_TYPE");
  /* Media types are compared without regard to case. */
  return type != NULL && strncasecmp(type, "multipart/", 10) == 0;
}

int main(void) {
  static const struct {
    const char *name, *key;
  } kNotes[] = {{"restored", "M_RESTORED"}, {"mirrored", "M_MIRRORED"}, {"unmirrored", "M_UNMIRRORED"}};
  Page p;
  char note[16], get[16];
  int rc, quiet, loaded;
  size_t i;

  /* A restore is a file of 8192 bytes in a multipart form, and its
   * confirmation the same image in hex (16384 bytes) with its fields. */
  static const RequestRules kRules = {0, 1, 20480};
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
