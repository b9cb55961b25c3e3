/* The web passwords of the three accounts. Administrator only: a change
 * asks for the administrator's current password, and every problem of the
 * form is shown at once beside its field. */
#include <stdio.h>
#include <string.h>

#include "account.h"
#include "page.h"
#include "text.h"

enum { ACCOUNTS = ACCOUNT_COUNT };

/* These index both kIds and the problems array in save(), so a new field needs its entry at the
   same position in each. */
enum { F_CURRENT, F_PASSWORD, F_CONFIRM, F_COUNT };
static const char *const kIds[F_COUNT] = {"CURRENT", "PASSWORD", "CONFIRM"};

/* The account list with each account's user name; `chosen` is selected. */
static void account_options(Page *p, size_t chosen) {
  char html[900] = "";
  size_t i, n = 0;
  for (i = 0; i < ACCOUNTS; ++i) {
    const OmCfgValue id = OmSysGetCfg(kAccounts[i].id_item);
    char title[64], user[80];
    int w;
    page_text(p, kAccounts[i].title, title, sizeof title);
    /* The list goes out through page_var_html, which does not escape, so the configured user name
       has to be escaped here. */
    html_escape((const char *)id.value, user, sizeof user);
    w = snprintf(html + n, sizeof html - n, "<option value=\"%s\"%s>%s (%s)</option>", kAccounts[i].role,
                 i == chosen ? " selected" : "", title, user);
    if (w < 0 || (size_t)w >= sizeof html - n) break;
    n += (size_t)w;
  }
  page_var_html(p, "ACCOUNT_OPTIONS", html);
  {
    const OmCfgValue id = OmSysGetCfg(CFG_WEB_DOWNLOAD_ID);
    page_var(p, "DOWNLOAD_USER", (const char *)id.value);
  }
}

/* Writes an ERR_ and an INV_ keyword for each field, whether it has a problem or not. With
   problems[F_CONFIRM] set to "M_PW_MISMATCH", ERR_CONFIRM gets that message's text and INV_CONFIRM
   "true"; with problems NULL each ERR_ is empty and each INV_ "false". */
static int show(Page *p, const char *status, size_t chosen, const char *const *problems) {
  int i;
  account_options(p, chosen);
  for (i = 0; i < F_COUNT; ++i) {
    char key[24], text[512];
    snprintf(key, sizeof key, "ERR_%s", kIds[i]);
    page_var_html(p, key, problems != NULL && problems[i] != NULL ? page_text(p, problems[i], text, sizeof text) : "");
    snprintf(key, sizeof key, "INV_%s", kIds[i]);
    page_var(p, key, problems != NULL && problems[i] != NULL ? "true" : "false");
  }
  page_title(p, "T_TITLE_PASSWORD");
  return page_render(p, status, "password");
}

/* Returns ACCOUNTS for a NULL or unknown name; callers must test for it before indexing kAccounts. */
static size_t find_account(const char *name) {
  size_t i;
  for (i = 0; name != NULL && i < ACCOUNTS; ++i)
    if (strcmp(name, kAccounts[i].role) == 0) return i;
  return ACCOUNTS;
}

static int save(Page *p) {
  const char *account = page_field(p, "account");
  const char *current = page_field(p, "current");
  const char *password = page_field(p, "password");
  const char *confirm = page_field(p, "confirm");
  const char *problems[F_COUNT] = {NULL, NULL, NULL};
  const size_t i = find_account(account);
  OmCfgValue v;
  size_t max;
  char args[40];
  int stored;
  if (i == ACCOUNTS) {
    page_message(p, "M_BAD_ACCOUNT", "error");
    return show(p, "400 Bad Request", 0, NULL);
  }
  /* A field absent from the request counts as empty, so the comparisons below always get a string. */
  if (current == NULL) current = "";
  if (password == NULL) password = "";
  if (confirm == NULL) confirm = "";
  /* The logged-in user is the administrator (the page is theirs only). */
  v = OmSysGetCfg(CFG_WEB_ADMIN_PASSWORD);
  if (!secret_equal(current, v.value, (size_t)find_cfg_info(CFG_WEB_ADMIN_PASSWORD, OM_CFG_FIELD_LENGTH)))
    problems[F_CURRENT] = "M_BAD_CURRENT";
  max = (size_t)find_cfg_info(kAccounts[i].password_item, OM_CFG_FIELD_LENGTH);
  /* The factory check runs only on a password that passed the first test, so the field shows one
     message at a time. */
  if (!plain_text_ok(password, kAccounts[i].min, max))
    problems[F_PASSWORD] = "M_BAD_PASSWORD";
  else if (account_factory_password(i, password))
    problems[F_PASSWORD] = "M_PW_FACTORY";
  if (strcmp(password, confirm) != 0) problems[F_CONFIRM] = "M_PW_MISMATCH";
  /* Drops the copy of the current password and zeroes the whole value, so the bytes after a
     shorter new password stay zero. */
  memset(&v, 0, sizeof v);
  if (problems[F_CURRENT] != NULL || problems[F_PASSWORD] != NULL || problems[F_CONFIRM] != NULL) {
    page_message(p, "M_FORM_ERRORS", "error");
    return show(p, "400 Bad Request", i, problems);
  }
  /* The copy has no bound of its own: it relies on plain_text_ok having been given max above. */
  memcpy(v.value, password, strlen(password));
  OmSysSetCfg(kAccounts[i].password_item, v);
  memset(&v, 0, sizeof v);
  /* If an ending signal arrived during the store, the release ends the process here and no answer
     is sent. */
  page_hold_signals();
  stored = OmSysCfgStore() == 0;
  page_release_signals();
  if (!stored) {
    page_message(p, "M_STORE_FAILED", "error");
    return show(p, "500 Internal Server Error", i, NULL);
  }
  /* The fixed text takes 18 characters, which leaves 21 for the role name in the 40 bytes. */
  snprintf(args, sizeof args, "msg=saved&account=%s", kAccounts[i].role);
  /* The browser follows with a GET, so reloading the result does not send the passwords again;
     main() turns these arguments into the confirmation. */
  page_redirect_args(p, URL_PASSWORD_CGI, args, 1);
  return 0;
}

int main(void) {
  Page p;
  char note[16], account[16];
  int rc, loaded;
  if (page_begin(&p, URL_PASSWORD_CGI) != 0) return 1;
  /* The answer has already been sent on failure. An administrator with the factory password gets
     through here, since page_session exempts this page from its own redirect. */
  if (page_session(&p, 1) != 0) {
    page_end(&p);
    return 0;
  }
  page_hold_signals();
  /* Must come before save() and show(), which read the accounts through OmSysGetCfg. */
  loaded = OmSysCfgReadFlash(gOmSysCfg, OM_SYS_CFG_SIZE) == 0;
  page_release_signals();
  if (!loaded) {
    page_message(&p, "M_NO_CONFIG", "error");
    rc = show(&p, "503 Service Unavailable", 0, NULL);
  } else if (page_is_post()) {
    rc = save(&p);
  } else {
    size_t i;
    GetUrlValue("msg", note, sizeof note);
    GetUrlValue("account", account, sizeof account);
    i = find_account(account);
    /* The message name comes from the URL, so the stored password is checked again before the
       warning is shown. */
    if (strcmp(note, "factory") == 0 && account_keeps_factory_password(ACCOUNT_ADMIN)) {
      page_message(&p, "M_FACTORY_ADMIN", "error");
    } else if (strcmp(note, "saved") == 0 && i < ACCOUNTS) {
      char text[300], title[64], html[500];
      page_text(&p, "M_PW_SAVED", text, sizeof text);
      page_text(&p, kAccounts[i].title, title, sizeof title);
      /* Only language table text enters this markup; the account from the URL merely selects the
         title. */
      snprintf(html, sizeof html, "%s <strong id=\"changed-account\">%s</strong>", text, title);
      page_var_html(&p, "MESSAGE", html);
      page_var(&p, "MSGCLASS", "msg ok");
    }
    rc = show(&p, NULL, i < ACCOUNTS ? i : 0, NULL);
  }
  page_end(&p);
  /* A form refused with 400 still exits 0 if its page was rendered; 1 means that the output
     failed. */
  return rc == 0 ? 0 : 1;
}
