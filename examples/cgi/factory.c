/* Factory reset of one group of settings to the built-in defaults.
 * Administrator only; the form asks for a confirmation. */
#include <string.h>

#include "page.h"

static const struct {
  const char *name; /* form value */
  int mask;         /* OmSysCfgSetDefault's group bits */
} kGroups[] = {
    {"web", OM_RESET_WEB},          /* web accounts and system settings */
    {"network", OM_RESET_NETWORK},  /* network and wireless */
    {"display", OM_RESET_DISPLAY},  /* display, device name and login */
    {"all", OM_RESET_ALL_BUT_MODEL}, /* everything but the model string */
};

static int show(Page *p, const char *status) {
  page_title(p, "T_TITLE_FACTORY");
  return page_render(p, status, "factory");
}

static int reset(Page *p) {
  const char *group = page_field(p, "group");
  const char *confirm = page_field(p, "confirm");
  size_t i;
  int rc;
  for (i = 0; group != NULL && i < sizeof kGroups / sizeof kGroups[0]; ++i)
    if (strcmp(group, kGroups[i].name) == 0) break;
  if (group == NULL || i == sizeof kGroups / sizeof kGroups[0]) {
    page_message(p, "M_PICK_GROUP", "error");
    return show(p, "400 Bad Request");
  }
  if (confirm == NULL || strcmp(confirm, "yes") != 0) {
    page_message(p, "M_CONFIRM_RESET", "error");
    return show(p, "400 Bad Request");
  }
  page_hold_signals();
  rc = OmSysCfgSetDefault(kGroups[i].mask);
  page_release_signals();
  if (rc != 0) {
    page_message(p, "M_RESET_FAILED", "error");
    return show(p, "500 Internal Server Error");
  }
  page_redirect(p, URL_FACTORY_CGI, "done", 1);
  return 0;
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
    GetUrlValue("msg", note, sizeof note);
    if (strcmp(note, "done") == 0) page_message(&p, "M_RESET_DONE", "ok");
    rc = show(&p, NULL);
  }
  page_end(&p);
  return rc == 0 ? 0 : 1;
}
