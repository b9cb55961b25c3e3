/* Factory reset of one group of settings to the built-in defaults.
 * Administrator only; the form asks for a confirmation. */
#include <stdio.h>
#include <string.h>

#include "page.h"

static const struct {
  const char *name;  /* form value */
  int mask;          /* OmSysCfgSetDefault's group bits */
  const char *title; /* the group's name on the page */
  const char *check; /* keyword of its radio button's checked state */
} kGroups[] = {
    {"display", OM_RESET_DISPLAY, "T_GROUP_DISPLAY", "CHK_DISPLAY"},  /* display, device name and login */
    {"network", OM_RESET_NETWORK, "T_GROUP_NETWORK", "CHK_NETWORK"},  /* network and wireless */
    {"web", OM_RESET_WEB, "T_GROUP_WEB", "CHK_WEB"},                  /* web accounts and system settings */
    {"all", OM_RESET_ALL_BUT_MODEL, "T_GROUP_ALL", "CHK_ALL"},        /* everything but the model string */
};
enum { GROUP_COUNT = sizeof kGroups / sizeof kGroups[0] };

static size_t find_group(const char *name) {
  size_t i;
  for (i = 0; name != NULL && i < GROUP_COUNT; ++i)
    if (strcmp(name, kGroups[i].name) == 0) return i;
  return GROUP_COUNT;
}

/* The page with the group `chosen` still chosen (the first without one). */
static int show(Page *p, const char *status, size_t chosen) {
  size_t i;
  for (i = 0; i < GROUP_COUNT; ++i)
    page_var(p, kGroups[i].check, i == chosen || (chosen >= GROUP_COUNT && i == 0) ? "checked" : "");
  page_title(p, "T_TITLE_FACTORY");
  return page_render(p, status, "factory");
}

static int reset(Page *p) {
  const char *confirm = page_field(p, "confirm");
  const size_t i = find_group(page_field(p, "group"));
  char args[32];
  int rc;
  if (i == GROUP_COUNT) {
    page_message(p, "M_PICK_GROUP", "error");
    return show(p, "400 Bad Request", i);
  }
  if (confirm == NULL || strcmp(confirm, "yes") != 0) {
    page_message(p, "M_CONFIRM_RESET", "error");
    return show(p, "400 Bad Request", i);
  }
  page_hold_signals();
  rc = OmSysCfgSetDefault(kGroups[i].mask);
  page_release_signals();
  if (rc != 0) {
    page_message(p, "M_RESET_FAILED", "error");
    return show(p, "500 Internal Server Error", i);
  }
  snprintf(args, sizeof args, "msg=done&group=%s", kGroups[i].name);
  page_redirect_args(p, URL_FACTORY_CGI, args, 1);
  return 0;
}

/* "The factory settings of <group> have been restored. <when>" */
static void done_message(Page *p, size_t i) {
  char before[256], title[256], after[256], html[900];
  page_text(p, "M_RESET_DONE_GROUP", before, sizeof before);
  page_text(p, kGroups[i].title, title, sizeof title);
  page_text(p, "M_RESET_DONE_WHEN", after, sizeof after);
  snprintf(html, sizeof html, "%s <strong id=\"reset-group\">%s</strong>. %s", before, title, after);
  page_var_html(p, "MESSAGE", html);
  page_var(p, "MSGCLASS", "msg ok");
}

int main(void) {
  Page p;
  char note[16];
  int rc;
  if (page_begin(&p, URL_FACTORY_CGI) != 0) return 1;
  if (page_session(&p, 1) != 0) {
    page_end(&p);
    return 0;
  }
  if (page_is_post()) {
    rc = reset(&p);
  } else {
    char group[16];
    size_t chosen;
    GetUrlValue("msg", note, sizeof note);
    GetUrlValue("group", group, sizeof group);
    chosen = find_group(group);
    if (strcmp(note, "done") == 0 && chosen < GROUP_COUNT) done_message(&p, chosen);
    rc = show(&p, NULL, chosen);
  }
  page_end(&p);
  return rc == 0 ? 0 : 1;
}
