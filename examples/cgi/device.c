/* The settings page: device name, ESSID, IP address and subnet mask.
 * Only the administrator may see and change it; input that does not pass
 * every check is refused as a whole, with every problem shown beside its
 * field, and nothing is stored. */
#include <stdio.h>
#include <string.h>

#include "netaddr.h"
#include "page.h"
#include "text.h"

typedef struct Settings {
  const char *name, *essid, *ip, *mask;
} Settings;

/* The fields of the form: id, keyword stem, and where the value is. */
enum { F_NAME, F_ESSID, F_IP, F_MASK, F_COUNT };
static const char *const kIds[F_COUNT] = {"NAME", "ESSID", "IP", "MASK"};

static int show(Page *p, const char *status, const Settings *s, const char *const *problems) {
  int i;
  page_var(p, "DEVICE_NAME", s->name);
  page_var(p, "ESSID", s->essid);
  page_var(p, "IP", s->ip);
  page_var(p, "MASK", s->mask);
  /* Each field carries its own message and aria-invalid. */
  for (i = 0; i < F_COUNT; ++i) {
    char key[24], text[512];
    snprintf(key, sizeof key, "ERR_%s", kIds[i]);
    page_var_html(p, key, problems != NULL && problems[i] != NULL ? page_text(p, problems[i], text, sizeof text) : "");
    snprintf(key, sizeof key, "INV_%s", kIds[i]);
    page_var(p, key, problems != NULL && problems[i] != NULL ? "true" : "false");
  }
  page_title(p, "T_TITLE_DEVICE");
  return page_render(p, status, "device");
}

static const char *field(Page *p, const char *name) {
  const char *v = page_field(p, name);
  return v != NULL ? v : "";
}

static OmCfgValue text_value(const char *text) {
  OmCfgValue v;
  memset(&v, 0, sizeof v);
  strncpy((char *)v.value, text, sizeof v.value - 1);
  return v;
}

/* Every problem, one language key per field (NULL when the field is
 * fine); the count of problems. */
static int check(const Settings *s, uint32_t *ip, uint32_t *mask, const char **problems) {
  int n = 0, ip_ok, mask_ok, i;
  for (i = 0; i < F_COUNT; ++i) problems[i] = NULL;
  if (!plain_text_ok(s->name, 1, 32)) problems[F_NAME] = "M_BAD_NAME";
  if (!plain_text_ok(s->essid, 1, 32)) problems[F_ESSID] = "M_BAD_ESSID";
  ip_ok = ipv4_parse(s->ip, ip) == 0;
  if (!ip_ok) problems[F_IP] = "M_BAD_IP";
  mask_ok = ipv4_parse(s->mask, mask) == 0 && ipv4_mask_ok(*mask);
  if (!mask_ok) problems[F_MASK] = "M_BAD_MASK";
  if (ip_ok && mask_ok && !ipv4_host_ok(*ip, *mask)) problems[F_IP] = "M_IP_NOT_HOST";
  for (i = 0; i < F_COUNT; ++i) n += problems[i] != NULL;
  return n;
}

static int save(Page *p) {
  Settings s;
  uint32_t ip = 0, mask = 0, gateway;
  const char *problems[F_COUNT];
  int stored;
  s.name = field(p, "name");
  s.essid = field(p, "essid");
  s.ip = field(p, "ip");
  s.mask = field(p, "mask");
  if (check(&s, &ip, &mask, problems) > 0) {
    page_message(p, "M_FORM_ERRORS", "error");
    return show(p, "400 Bad Request", &s, problems);
  }
  gateway = cfg_get_ipv4(CFG_GATEWAY_IP);
  OmSysSetCfg(CFG_DEVICE_NAME, text_value(s.name));
  OmSysSetCfg(CFG_ESSID, text_value(s.essid));
  OmSysSetCfg(CFG_IP_ADDRESS, cfg_ipv4_value(ip));
  OmSysSetCfg(CFG_SUBNET_MASK, cfg_ipv4_value(mask));
  page_hold_signals();
  stored = OmSysCfgStore() == 0;
  page_release_signals();
  if (!stored) {
    page_message(p, "M_STORE_FAILED", "error");
    return show(p, "500 Internal Server Error", &s, NULL);
  }
  /* Stored as asked, but a gateway outside the new subnet cannot be
   * reached: the page says so. */
  page_redirect(p, URL_DEVICE_CGI, gateway != 0 && (gateway & mask) != (ip & mask) ? "saved_gw" : "saved", 1);
  return 0;
}

int main(void) {
  Page p;
  char ip[16], mask[16], note[16];
  Settings current;
  OmCfgValue name, essid;
  int rc, loaded;

  if (page_begin(&p, URL_DEVICE_CGI) != 0) return 1;
  if (page_session(&p, 1) != 0) {
    page_end(&p);
    return 0;
  }
  /* Storing an image that was not loaded would wipe every other item. */
  page_hold_signals();
  loaded = OmSysCfgReadFlash(gOmSysCfg, OM_SYS_CFG_SIZE) == 0;
  page_release_signals();
  if (!loaded) {
    page_message(&p, "M_NO_CONFIG", "error");
    current.name = current.essid = current.ip = current.mask = "";
    rc = show(&p, "503 Service Unavailable", &current, NULL);
  } else if (page_is_post()) {
    rc = save(&p);
  } else {
    ipv4_format(cfg_get_ipv4(CFG_IP_ADDRESS), ip, sizeof ip);
    ipv4_format(cfg_get_ipv4(CFG_SUBNET_MASK), mask, sizeof mask);
    name = OmSysGetCfg(CFG_DEVICE_NAME);
    essid = OmSysGetCfg(CFG_ESSID);
    current.name = (const char *)name.value;
    current.essid = (const char *)essid.value;
    current.ip = ip;
    current.mask = mask;
    GetUrlValue("msg", note, sizeof note);
    if (strcmp(note, "saved") == 0) page_message(&p, "M_SAVED", "ok");
    if (strcmp(note, "saved_gw") == 0) {
      char text[512], gw[16], html[700];
      ipv4_format(cfg_get_ipv4(CFG_GATEWAY_IP), gw, sizeof gw);
      page_text(&p, "M_SAVED_GATEWAY", text, sizeof text);
      snprintf(html, sizeof html, "%s <span id=\"gateway\">%s</span>", text, gw);
      page_var_html(&p, "MESSAGE", html);
      page_var(&p, "MSGCLASS", "msg warn");
    }
    rc = show(&p, NULL, &current, NULL);
  }
  page_end(&p);
  return rc == 0 ? 0 : 1;
}
