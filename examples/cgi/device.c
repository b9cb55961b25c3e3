/* The settings page: device name, ESSID, IP address and subnet mask, the
 * gateway, the name server and the DHCP server's range.
 * Only the administrator may see and change it; input that does not pass
 * every check is refused as a whole, with every problem shown beside its
 * field, and nothing is stored. */
#include <stdio.h>
#include <string.h>

#include "ItemRules.h"
#include "netaddr.h"
#include "page.h"
#include "text.h"

typedef struct Settings {
  const char *name, *essid, *ip, *mask;
  const char *addr[4]; /* gateway, name server, DHCP range start and end */
} Settings;

/* The fields of the form: id, keyword stem, and where the value is. */
enum { F_NAME, F_ESSID, F_IP, F_MASK, F_GATEWAY, F_DNS, F_DHCP_START, F_DHCP_END, F_COUNT };
static const char *const kIds[F_COUNT] = {"NAME", "ESSID", "IP", "MASK", "GATEWAY", "DNS", "DHCP_START", "DHCP_END"};
/* The optional addresses: form field, item; empty for 0.0.0.0 (none). */
static const struct {
  const char *field;
  int item;
} kAddresses[4] = {
    {"gateway", CFG_GATEWAY_IP}, {"dns", CFG_DNS_IP}, {"dhcp_start", CFG_DHCP_START_IP}, {"dhcp_end", CFG_DHCP_END_IP}};

static int show(Page *p, const char *status, const Settings *s, const char *const *problems) {
  int i;
  page_var(p, "DEVICE_NAME", s->name);
  page_var(p, "ESSID", s->essid);
  page_var(p, "IP", s->ip);
  page_var(p, "MASK", s->mask);
  for (i = 0; i < 4; ++i) {
    char key[24];
    size_t k;
    snprintf(key, sizeof key, "%s", kAddresses[i].field);
    for (k = 0; key[k] != '\0'; ++k) key[k] = (char)(key[k] >= 'a' && key[k] <= 'z' ? key[k] - 32 : key[k]);
    page_var(p, key, s->addr[i]);
  }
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

/* An optional address: "" is none (0.0.0.0). 0, or -1 for bad text. */
static int optional_ipv4(const char *text, uint32_t *out) {
  if (text[0] == '\0') {
    *out = 0;
    return 0;
  }
  return ipv4_parse(text, out);
}

/* What the item rules say of an address field, as a language key. */
static const char *rule_key(int problem) {
  switch (problem) {
    case ITEM_OK: return NULL;
    case ITEM_OTHER_NETWORK: return "M_RANGE_NETWORKS";
    case ITEM_BAD_RANGE: return "M_RANGE_ORDER";
    default: return "M_ADDR_NOT_HOST";
  }
}

/* Every problem, one language key per field (NULL when the field is
 * fine); the count of problems. The addresses are set in the image and
 * judged by the rules a restore applies, so that the page stores nothing
 * a restore would refuse. */
static int check(const Settings *s, uint32_t *ip, uint32_t *mask, uint32_t *addr, const char **problems) {
  unsigned char rules[OM_CFG_ITEM_COUNT];
  int n = 0, ip_ok, mask_ok, i;
  for (i = 0; i < F_COUNT; ++i) problems[i] = NULL;
  if (!plain_text_ok(s->name, 1, 32)) problems[F_NAME] = "M_BAD_NAME";
  if (!plain_text_ok(s->essid, 1, 32)) problems[F_ESSID] = "M_BAD_ESSID";
  ip_ok = ipv4_parse(s->ip, ip) == 0;
  if (!ip_ok) problems[F_IP] = "M_BAD_IP";
  mask_ok = ipv4_parse(s->mask, mask) == 0 && ipv4_mask_ok(*mask);
  if (!mask_ok) problems[F_MASK] = "M_BAD_MASK";
  if (ip_ok && mask_ok && !ipv4_host_ok(*ip, *mask)) problems[F_IP] = "M_IP_NOT_HOST";
  for (i = 0; i < 4; ++i) {
    if (optional_ipv4(s->addr[i], &addr[i]) != 0) {
      problems[F_GATEWAY + i] = "M_BAD_ADDRESS";
      addr[i] = 0;
    }
    OmSysSetCfg(kAddresses[i].item, cfg_ipv4_value(addr[i]));
  }
  image_problems(gOmSysCfg, NULL, rules);
  for (i = 0; i < 4; ++i)
    if (problems[F_GATEWAY + i] == NULL) problems[F_GATEWAY + i] = rule_key(rules[kAddresses[i].item]);
  for (i = 0; i < F_COUNT; ++i) n += problems[i] != NULL;
  return n;
}

static int save(Page *p) {
  Settings s;
  uint32_t ip = 0, mask = 0, addr[4], gateway;
  const char *problems[F_COUNT];
  int stored, i;
  s.name = field(p, "name");
  s.essid = field(p, "essid");
  s.ip = field(p, "ip");
  s.mask = field(p, "mask");
  for (i = 0; i < 4; ++i) s.addr[i] = field(p, kAddresses[i].field);
  /* Nothing is stored on a refusal: the image changes only in memory. */
  if (check(&s, &ip, &mask, addr, problems) > 0) {
    page_message(p, "M_FORM_ERRORS", "error");
    return show(p, "400 Bad Request", &s, problems);
  }
  gateway = addr[0];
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
  char ip[16], mask[16], note[16], addr[4][16];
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
    current.addr[0] = current.addr[1] = current.addr[2] = current.addr[3] = "";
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
    {
      int i;
      for (i = 0; i < 4; ++i) {
        const uint32_t a = cfg_get_ipv4(kAddresses[i].item);
        addr[i][0] = '\0';
        if (a != 0) ipv4_format(a, addr[i], sizeof addr[i]);
        current.addr[i] = addr[i];
      }
    }
    GetUrlValue("msg", note, sizeof note);
    if (strcmp(note, "saved") == 0) page_message(&p, "M_SAVED", "ok");
    if (strcmp(note, "saved_gw") == 0) {
      char text[512], gw[16], html[700];
      ipv4_format(cfg_get_ipv4(CFG_GATEWAY_IP), gw, sizeof gw);
      page_text(&p, "M_SAVED_GATEWAY", text, sizeof text);
      snprintf(html, sizeof html, "%s <span id=\"warn-gateway\">%s</span>", text, gw);
      page_var_html(&p, "MESSAGE", html);
      page_var(&p, "MSGCLASS", "msg warn");
    }
    rc = show(&p, NULL, &current, NULL);
  }
  page_end(&p);
  return rc == 0 ? 0 : 1;
}
