/* The welcome page: the live presentation state from the shared block
 * (login code, connected users, who presents, the supervisor). */
#include <stdio.h>
#include <string.h>

#include "page.h"
#include "text.h"

/* The rule of GetConnectionStatus: "ptg" (the device's own player) or a
 * real network address. */
static int in_use(const ZntUser *u) {
  const unsigned char *ip = (const unsigned char *)&u->ip;
  static const unsigned char kLoopback[4] = {127, 0, 0, 1};
  /* The fourth byte compared is the terminator, so only the exact name "ptg" matches and "ptg2"
     does not. */
  if (memcmp(u->name, "ptg", 4) == 0) return 1;
  /* Compared byte by byte in memory order, so the test does not depend on the host's byte order; a
     zero address marks a slot without a network client. */
  return u->ip != 0 && memcmp(ip, kLoopback, 4) != 0;
}

static void user_rows(Page *p, const ZntInfo *info) {
  char rows[1000] = "", active[64], waiting[64], device[64];
  size_t n = 0;
  int i, shown = 0;
  page_text(p, "T_STATE_ACTIVE", active, sizeof active);
  page_text(p, "T_STATE_WAITING", waiting, sizeof waiting);
  page_text(p, "T_THIS_DEVICE", device, sizeof device);
  for (i = 0; i < OM_ZNT_USER_COUNT; ++i) {
    const ZntUser *u = &info->users[i];
    /* One byte longer than the field, because a name may fill it without a terminator. */
    char name[sizeof u->name + 1], name_html[200], address[16];
    const unsigned char *ip = (const unsigned char *)&u->ip;
    int w;
    if (!in_use(u)) continue;
    memcpy(name, u->name, sizeof u->name);
    name[sizeof u->name] = '\0';
    /* Escaped here because the row is put together as HTML; control characters become entities
       too, so a name cannot break the line. */
    html_escape(name, name_html, sizeof name_html);
    if (u->ip == 0)
      snprintf(address, sizeof address, "%s", "-");
    else
      snprintf(address, sizeof address, "%u.%u.%u.%u", ip[0], ip[1], ip[2], ip[3]);
    /* Past in_use, only "ptg" can have a zero address, so the device text stands in for it. State
       3 shows as active, 1 or 2 as waiting. */
    w = snprintf(rows + n, sizeof rows - n, "<tr><td>%s</td><td>%s</td><td>%s</td></tr>", name_html,
                 u->ip == 0 ? device : address, u->state > 2 ? active : waiting);
    /* snprintf returns the full length wanted, so a value reaching the space left means a cut row;
       n still marks the end of the last whole one. */
    if (w < 0 || (size_t)w >= sizeof rows - n) {
      rows[n] = '\0'; /* the rest does not fit on one table line */
      break;
    }
    n += (size_t)w;
    ++shown;
  }
  if (shown == 0) {
    char none[128];
    snprintf(rows, sizeof rows, "<tr><td colspan=\"3\">%s</td></tr>",
             page_text(p, "T_NO_USERS", none, sizeof none));
  }
  page_var_html(p, "USER_ROWS", rows);
}

int main(void) {
  Page p;
  ZntInfo info;
  OmCfgValue name;
  /* The zeroed fifth byte terminates the four-byte code, and these starting values are what the
     page shows when the block cannot be read. */
  char code[5] = "", text[64];
  int shmid, read_ok, users = 0, presenting = 0, supervisor = -1, quiet;

  if (page_begin(&p, URL_WELCOME_CGI) != 0) return 1;
  if (page_session(&p, 0) != 0) {
    page_end(&p);
    return 0;
  }
  page_hold_signals();
  OmSysCfgInit();
  page_release_signals();
  name = OmSysGetCfg(CFG_DEVICE_NAME);
  page_var(&p, "DEVICE_NAME", (const char *)name.value);

  /* After a failed read the zeroed slots all fail in_use, so user_rows prints its "no users" row. */
  memset(&info, 0, sizeof info);
  quiet = page_quiet_begin();
  shmid = wms_Init();
  read_ok = shmid >= 0 && wms_GetZNT_info(shmid, &info) == 1;
  if (read_ok) {
    omget_wms_logincode(code); /* exactly four bytes, no terminator */
    users = GetConnectionUsers();
    presenting = GetConnectionStatus();
    supervisor = omget_wms_supervisor();
  }
  page_quiet_end(quiet);

  if (!read_ok) page_message(&p, "M_NO_SHM", "error");
  page_var(&p, "LOGIN_CODE", code[0] ? code : "-");
  page_var_int(&p, "USER_COUNT", users);
  page_var_html(&p, "PRESENTING", page_text(&p, presenting ? "T_YES" : "T_NO", text, sizeof text));
  if (supervisor == -1) {
    page_var_html(&p, "SUPERVISOR", page_text(&p, "T_NONE", text, sizeof text));
  } else {
    page_var_int(&p, "SUPERVISOR", supervisor);
  }
  user_rows(&p, &info);
  page_title(&p, "T_TITLE_WELCOME");
  page_render(&p, NULL, "welcome");
  page_end(&p);
  return 0;
}
