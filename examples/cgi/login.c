/* The login page: a form; on POST the user and password are checked
 * against the stored web accounts and a session is opened. */
#include <string.h>

#include "page.h"
#include "text.h"

static const struct {
  const char *role; /* role text of the session */
  int id_item, password_item;
} kAccounts[] = {
    {"admin", CFG_WEB_ADMIN_ID, CFG_WEB_ADMIN_PASSWORD},
    {"trainer", CFG_WEB_TRAINER_ID, CFG_WEB_TRAINER_PASSWORD},
    {"download", CFG_WEB_DOWNLOAD_ID, CFG_WEB_DOWNLOAD_PASSWORD},
};

/* Messages that other pages send here with msg=..., and nothing else. */
static const struct {
  const char *name, *key, *kind;
} kNotes[] = {
    {"expired", "M_EXPIRED", "error"},
    {"login", "M_PLEASE_LOGIN", "error"},
    {"bye", "M_LOGGED_OUT", "ok"},
};

static int show_form(Page *p, const char *status, const char *user) {
  page_title(p, "T_TITLE_LOGIN");
  page_var(p, "USER", user);
  return page_render(p, status, "login");
}

/* Index of the account whose id and password match, or -1. Every account
 * is compared in full, so the time taken does not tell which one came
 * close. */
static int find_account(const char *user, const char *password) {
  int found = -1;
  size_t i;
  for (i = 0; i < sizeof kAccounts / sizeof kAccounts[0]; ++i) {
    const OmCfgValue id = OmSysGetCfg(kAccounts[i].id_item);
    const OmCfgValue pw = OmSysGetCfg(kAccounts[i].password_item);
    const int match =
        secret_equal(user, id.value, (size_t)find_cfg_info(kAccounts[i].id_item, OM_CFG_FIELD_LENGTH)) &
        secret_equal(password, pw.value,
                     (size_t)find_cfg_info(kAccounts[i].password_item, OM_CFG_FIELD_LENGTH));
    if (match && found < 0 && user[0] != '\0') found = (int)i;
  }
  return found;
}

static int login(Page *p) {
  const char *user = page_field(p, "user");
  const char *password = page_field(p, "password");
  char sid[OM_SESSION_ID_LEN + 1] = "";
  int account, slot, quiet, loaded;
  OmCfgValue stored_id;

  if (user == NULL) user = "";
  if (password == NULL) password = "";
  page_hold_signals();
  loaded = OmSysCfgReadFlash(gOmSysCfg, OM_SYS_CFG_SIZE) == 0;
  page_release_signals();
  if (!loaded) {
    page_message(p, "M_NO_CONFIG", "error");
    return show_form(p, "503 Service Unavailable", user);
  }
  account = find_account(user, password);
  if (account < 0) {
    page_message(p, "M_BAD_LOGIN", "error");
    return show_form(p, "403 Forbidden", user);
  }
  stored_id = OmSysGetCfg(kAccounts[account].id_item);

  quiet = page_quiet_begin();
  clean_session_file();
  slot = set_session(kAccounts[account].role, (const char *)stored_id.value, sid);
  page_quiet_end(quiet);

  /* 4 is both slot 4 and the single-user refusal; only a login fills sid. */
  if (slot == 4 && sid[0] == '\0') {
    page_message(p, account == 0 ? "M_SINGLE_ADMIN" : "M_SINGLE_TRAINER", "error");
    return show_form(p, "409 Conflict", user);
  }
  if (slot < 1 || sid[0] == '\0') {
    page_message(p, "M_SLOTS_FULL", "error");
    return show_form(p, "503 Service Unavailable", user);
  }
  strcpy(p->sid, sid);
  page_redirect(p, URL_WELCOME_CGI, NULL, 1);
  return 0;
}

int main(void) {
  Page p;
  int rc;
  if (page_begin(&p, URL_LOGIN_CGI) != 0) return 1;
  if (page_is_post()) {
    rc = login(&p);
  } else {
    char note[16];
    size_t i;
    GetUrlValue("msg", note, sizeof note);
    for (i = 0; i < sizeof kNotes / sizeof kNotes[0]; ++i)
      if (strcmp(note, kNotes[i].name) == 0) page_message(&p, kNotes[i].key, kNotes[i].kind);
    rc = show_form(&p, NULL, "");
  }
  page_end(&p);
  return rc == 0 ? 0 : 1;
}
