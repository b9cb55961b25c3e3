/* The settings page: device name, ESSID, IP address and subnet mask.
 * Only the administrator may see and change it; input that does not pass
 * every check is refused as a whole and nothing is stored. */
#include <string.h>

#include "netaddr.h"
#include "page.h"
#include "text.h"

typedef struct Settings {
  const char *name, *essid, *ip, *mask;
} Settings;

static int show(Page *p, const char *status, const Settings *s) {
  page_var(p, "DEVICE_NAME", s->name);
  page_var(p, "ESSID", s->essid);
  page_var(p, "IP", s->ip);
  page_var(p, "MASK", s->mask);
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

/* The language key of the first problem, or NULL when all is well. */
static const char *check(const Settings *s, uint32_t *ip, uint32_t *mask) {
  if (!plain_text_ok(s->name, 1, 32)) return "M_BAD_NAME";
  if (!plain_text_ok(s->essid, 1, 32)) return "M_BAD_ESSID";
  if (ipv4_parse(s->ip, ip) != 0) return "M_BAD_IP";
  if (ipv4_parse(s->mask, mask) != 0 || !ipv4_mask_ok(*mask)) return "M_BAD_MASK";
  if (!ipv4_host_ok(*ip, *mask)) return "M_IP_NOT_HOST";
  return NULL;
}

static int save(Page *p) {
  Settings s;
  uint32_t ip = 0, mask = 0;
  const char *problem;
  s.name = field(p, "name");
  s.essid = field(p, "essid");
  s.ip = field(p, "ip");
  s.mask = field(p, "mask");
  problem = check(&s, &ip, &mask);
  if (problem != NULL) {
    page_message(p, problem, "error");
    return show(p, "400 Bad Request", &s);
  }
  OmSysSetCfg(CFG_DEVICE_NAME, text_value(s.name));
  OmSysSetCfg(CFG_ESSID, text_value(s.essid));
  OmSysSetCfg(CFG_IP_ADDRESS, cfg_ipv4_value(ip));
  OmSysSetCfg(CFG_SUBNET_MASK, cfg_ipv4_value(mask));
  if (OmSysCfgStore() != 0) {
    page_message(p, "M_STORE_FAILED", "error");
    return show(p, "500 Internal Server Error", &s);
  }
  page_redirect(p, URL_DEVICE_CGI, "saved", 1);
  return 0;
}

int main(void) {
  Page p;
  char ip[16], mask[16], note[16];
  Settings current;
  OmCfgValue name, essid;
  int rc;

  if (page_begin(&p, URL_DEVICE_CGI) != 0) return 1;
  if (page_session(&p, 1) != 0) {
    page_end(&p);
    return 0;
  }
  /* Storing an image that was not loaded would wipe every other item. */
  if (OmSysCfgReadFlash(gOmSysCfg, OM_SYS_CFG_SIZE) != 0) {
    page_message(&p, "M_NO_CONFIG", "error");
    current.name = current.essid = current.ip = current.mask = "";
    rc = show(&p, "503 Service Unavailable", &current);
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
    rc = show(&p, NULL, &current);
  }
  page_end(&p);
  return rc == 0 ? 0 : 1;
}
