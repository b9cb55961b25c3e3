/* The login page: a form; on POST the user and password are checked
 * against the stored web accounts and a session is opened.
 *
 * Guessing is slowed by the library's login throttle (per client address
 * and overall), every try is logged on standard error (the server's log)
 * without the password, one slot is always left for the administrator and
 * one client address holds at most a few. The download account opens no
 * session: its page is served here, at once. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "account.h"
#include "page.h"
#include "text.h"

/* Slots that accounts other than the administrator may fill, and how many
 * of them one client address may hold. */
#define SLOTS_FOR_OTHERS (OM_SESSION_SLOTS - 1)
#define SLOTS_PER_ADDRESS 4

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

static const char *client_address(void) {
  const char *addr = getenv("REMOTE_ADDR");
  return addr != NULL ? addr : "";
}

/* One line per try: address, user (printable ASCII only, cut), result. */
static void log_try(const char *user, const char *result) {
  char shown[40];
  size_t i;
  for (i = 0; user[i] != '\0' && i + 1 < sizeof shown; ++i)
    shown[i] = user[i] >= 0x20 && user[i] < 0x7f && user[i] != '"' && user[i] != '\\' ? user[i] : '?';
  shown[i] = '\0';
  fprintf(stderr, "login: address %s user \"%s\" %s\n", client_address(), shown, result);
}

/* Index of the account whose id and password match, or -1. Every account
 * is compared in full, so the time taken does not tell which one came
 * close. */
static int find_account(const char *user, const char *password) {
  int found = -1;
  size_t i;
  for (i = 0; i < ACCOUNT_COUNT; ++i) {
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

/* The download account's page: what downloading needs and nothing of the
 * presentation (no login code, no clients). */
static int show_download(Page *p) {
  const OmCfgValue name = OmSysGetCfg(CFG_DEVICE_NAME);
  page_var(p, "DEVICE_NAME", (const char *)name.value);
  page_title(p, "T_TITLE_DOWNLOAD");
  return page_render(p, NULL, "download");
}

/* Opens the session; 0, or -1 after showing why it could not be. */
static int open_session(Page *p, int account, const char *user) {
  const OmCfgValue stored_id = OmSysGetCfg(kAccounts[account].id_item);
  char sid[OM_SESSION_ID_LEN + 1] = "";
  int slot, quiet, taken = 0, mine = 0;
  const char *status;

  quiet = page_quiet_begin();
  clean_session_file();
  slot = set_session(kAccounts[account].role, (const char *)stored_id.value, sid);
  /* Counted once the slot is claimed, so that two logins at once cannot
   * both slip under the limits. */
  if (account != ACCOUNT_ADMIN && sid[0] != '\0') taken = OmSessionSlotsInUse(client_address(), &mine);
  if (taken > SLOTS_FOR_OTHERS || mine > SLOTS_PER_ADDRESS) kill_session(sid);
  page_quiet_end(quiet);

  /* 4 is both slot 4 and the single-user refusal; only a login fills sid. */
  if (slot == 4 && sid[0] == '\0') {
    page_message(p, account == ACCOUNT_ADMIN ? "M_SINGLE_ADMIN" : "M_SINGLE_TRAINER", "error");
    status = "409 Conflict";
  } else if (slot < 1 || sid[0] == '\0' || taken > SLOTS_FOR_OTHERS) {
    page_message(p, "M_SLOTS_FULL", "error");
    status = "503 Service Unavailable";
  } else if (mine > SLOTS_PER_ADDRESS) {
    page_message(p, "M_SLOTS_ADDRESS", "error");
    status = "503 Service Unavailable";
  } else {
    strcpy(p->sid, sid);
    return 0;
  }
  show_form(p, status, user);
  return -1;
}

static int login(Page *p) {
  const char *user = page_field(p, "user");
  const char *password = page_field(p, "password");
  int account, loaded, wait;

  if (user == NULL) user = "";
  if (password == NULL) password = "";
  page_hold_signals();
  loaded = OmSysCfgReadFlash(gOmSysCfg, OM_SYS_CFG_SIZE) == 0;
  page_release_signals();
  if (!loaded) {
    page_message(p, "M_NO_CONFIG", "error");
    return show_form(p, "503 Service Unavailable", user);
  }
  /* The password is looked at only when the address may try again. */
  wait = OmLoginThrottleBegin(client_address());
  if (wait > 0) {
    char header[40];
    log_try(user, "throttled");
    snprintf(header, sizeof header, "Retry-After: %d", wait);
    page_message(p, "M_THROTTLED", "error");
    return page_render_with(p, "429 Too Many Requests", header, "login");
  }
  if (wait < 0) log_try(user, "not throttled: the failure count cannot be used");
  account = find_account(user, password);
  if (account < 0) {
    OmLoginThrottleEnd(0);
    log_try(user, "refused");
    page_message(p, "M_BAD_LOGIN", "error");
    return show_form(p, "403 Forbidden", user);
  }
  /* An account without a password proves nothing by its login. */
  OmLoginThrottleEnd(kAccounts[account].min == 0 ? -1 : 1);
  if (account == ACCOUNT_DOWNLOAD) {
    log_try(user, "accepted (download)");
    return show_download(p);
  }
  /* Only the administrator can change the trainer's factory password. */
  if (account == ACCOUNT_TRAINER && account_keeps_factory_password(ACCOUNT_TRAINER)) {
    log_try(user, "refused (factory password)");
    page_message(p, "M_FACTORY_TRAINER", "error");
    return show_form(p, "403 Forbidden", user);
  }
  if (open_session(p, account, user) != 0) {
    log_try(user, "refused (no slot)");
    return 0;
  }
  log_try(user, "accepted");
  if (account == ACCOUNT_ADMIN && account_keeps_factory_password(ACCOUNT_ADMIN))
    page_redirect_args(p, URL_PASSWORD_CGI, "msg=factory&account=admin", 1);
  else
    page_redirect(p, URL_WELCOME_CGI, NULL, 1);
  return 0;
}

int main(void) {
  static const RequestRules kRules = {512, 0, 0};
  Page p;
  int rc;
  if (page_begin_with(&p, URL_LOGIN_CGI, &kRules) != 0) return 1;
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
