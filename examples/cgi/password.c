/* The web passwords of the three accounts. Administrator only. */
#include <string.h>

#include "page.h"
#include "text.h"

static const struct {
  const char *name; /* form value */
  int item;
  size_t min; /* the download account may be left without a password */
} kAccounts[] = {
    {"admin", CFG_WEB_ADMIN_PASSWORD, 1},
    {"trainer", CFG_WEB_TRAINER_PASSWORD, 1},
    {"download", CFG_WEB_DOWNLOAD_PASSWORD, 0},
};

static int show(Page *p, const char *status) {
  page_title(p, "T_TITLE_PASSWORD");
  return page_render(p, status, "password");
}

static int save(Page *p) {
  const char *account = page_field(p, "account");
  const char *password = page_field(p, "password");
  const char *confirm = page_field(p, "confirm");
  OmCfgValue v;
  size_t i, max;
  for (i = 0; account != NULL && i < sizeof kAccounts / sizeof kAccounts[0]; ++i)
    if (strcmp(account, kAccounts[i].name) == 0) break;
  if (account == NULL || i == sizeof kAccounts / sizeof kAccounts[0]) {
    page_message(p, "M_BAD_ACCOUNT", "error");
    return show(p, "400 Bad Request");
  }
  if (password == NULL) password = "";
  if (confirm == NULL) confirm = "";
  max = (size_t)find_cfg_info(kAccounts[i].item, OM_CFG_FIELD_LENGTH);
  if (!plain_text_ok(password, kAccounts[i].min, max)) {
    page_message(p, "M_BAD_PASSWORD", "error");
    return show(p, "400 Bad Request");
  }
  if (strcmp(password, confirm) != 0) {
    page_message(p, "M_PW_MISMATCH", "error");
    return show(p, "400 Bad Request");
  }
  memset(&v, 0, sizeof v);
  memcpy(v.value, password, strlen(password));
  OmSysSetCfg(kAccounts[i].item, v);
  memset(&v, 0, sizeof v);
  if (OmSysCfgStore() != 0) {
    page_message(p, "M_STORE_FAILED", "error");
    return show(p, "500 Internal Server Error");
  }
  page_redirect(p, URL_PASSWORD_CGI, "saved", 1);
  return 0;
}

int main(void) {
  Page p;
  char note[16];
  int rc;
  if (page_begin(&p, URL_PASSWORD_CGI) != 0) return 1;
  if (page_session(&p, 1) != 0) {
    page_end(&p);
    return 0;
  }
  if (OmSysCfgReadFlash(gOmSysCfg, OM_SYS_CFG_SIZE) != 0) {
    page_message(&p, "M_NO_CONFIG", "error");
    rc = show(&p, "503 Service Unavailable");
  } else if (page_is_post()) {
    rc = save(&p);
  } else {
    GetUrlValue("msg", note, sizeof note);
    if (strcmp(note, "saved") == 0) page_message(&p, "M_PW_SAVED", "ok");
    rc = show(&p, NULL);
  }
  page_end(&p);
  return rc == 0 ? 0 : 1;
}
