/* The system page: model, firmware and network identity of the device,
 * and the restart of the device (administrator only, confirmed). */
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "netaddr.h"
#include "page.h"

static void text_item(Page *p, const char *key, int item) {
  const OmCfgValue v = OmSysGetCfg(item); /* texts come back terminated */
  page_var(p, key, (const char *)v.value);
}

static void ipv4_item(Page *p, const char *key, int item) {
  char text[16];
  ipv4_format(cfg_get_ipv4(item), text, sizeof text);
  page_var(p, key, text);
}

/* The feature flags that follow the model name in the model string, in
 * the order of the support file's feature keys. */
static const char *const kFeatures[] = {
    "T_FEAT_PNS",   "T_FEAT_VIDEO",   "T_FEAT_Z2TV",    "T_FEAT_OMZC",    "T_FEAT_CE",
    "T_FEAT_MAC",   "T_FEAT_SPLIT",   "T_FEAT_LINUX",   "T_FEAT_PTG",     "T_FEAT_PREBUFFER",
    "T_FEAT_WINDOWS", "T_FEAT_IOS",   "T_FEAT_ANDROID", "T_FEAT_BLACKBERRY", "T_FEAT_WIFIDOC",
};

/* "ZNT500 110011..." into the model name and a list of the features whose
 * flag is 1; a text of another form is shown as it is. */
static void model_item(Page *p) {
  const OmCfgValue v = OmSysGetCfg(CFG_MODEL);
  const char *model = (const char *)v.value;
  const char *blank = strchr(model, ' ');
  char name[64], html[1000] = "";
  size_t i, n = 0, flags;
  if (blank == NULL || blank[1] == '\0' || strspn(blank + 1, "01") != strlen(blank + 1) ||
      (size_t)(blank - model) >= sizeof name) {
    page_var(p, "MODEL", model);
    page_var(p, "FEATURES", "");
    return;
  }
  memcpy(name, model, (size_t)(blank - model));
  name[blank - model] = '\0';
  page_var(p, "MODEL", name);
  flags = strlen(blank + 1);
  for (i = 0; i < flags && i < sizeof kFeatures / sizeof kFeatures[0]; ++i) {
    char text[96];
    int w;
    if (blank[1 + i] != '1') continue;
    w = snprintf(html + n, sizeof html - n, "<li>%s</li>", page_text(p, kFeatures[i], text, sizeof text));
    if (w < 0 || (size_t)w >= sizeof html - n) break;
    n += (size_t)w;
  }
  page_var_html(p, "FEATURES", html);
}

/* "20240315" as 2024-03-15; anything else as it is. */
static void date_item(Page *p, const char *date) {
  char text[16];
  if (strlen(date) == 8 && strspn(date, "0123456789") == 8) {
    snprintf(text, sizeof text, "%.4s-%.2s-%.2s", date, date + 4, date + 6);
    page_var(p, "FW_DATE", text);
  } else {
    page_var(p, "FW_DATE", date);
  }
}

/* Time since the start of the machine, as days, hours and minutes. */
static void uptime_item(Page *p) {
  FILE *f = fopen("/proc/uptime", "r");
  double up = -1;
  char text[64], unit[32];
  if (f != NULL) {
    if (fscanf(f, "%lf", &up) != 1) up = -1;
    fclose(f);
  }
  if (up < 0) {
    page_var_html(p, "UPTIME", page_text(p, "T_UNKNOWN", text, sizeof text));
    return;
  }
  {
    const unsigned long s = (unsigned long)up;
    page_text(p, "T_DAYS", unit, sizeof unit);
    snprintf(text, sizeof text, "%lu %s, %02lu:%02lu", s / 86400, unit, s / 3600 % 24, s / 60 % 60);
    page_var_html(p, "UPTIME", text);
  }
}

/* The wireless interface's address and link, or "not present". */
static void wireless_items(Page *p) {
  static const char *const kInterfaces[] = {"ath0", "ra0", "rausb0"};
  char wifi[18], text[64], path[64], state[16] = "";
  size_t i;
  GetWirelessMacAddr(wifi);
  if (strchr(wifi, ':') != NULL)
    page_var(p, "WIFI_MAC", wifi);
  else
    page_var_html(p, "WIFI_MAC", page_text(p, "T_NOT_PRESENT", text, sizeof text));
  for (i = 0; i < sizeof kInterfaces / sizeof kInterfaces[0] && state[0] == '\0'; ++i) {
    FILE *f;
    snprintf(path, sizeof path, "/sys/class/net/%s/operstate", kInterfaces[i]);
    f = fopen(path, "r");
    if (f == NULL) continue;
    if (fgets(state, sizeof state, f) == NULL) state[0] = '\0';
    fclose(f);
    state[strcspn(state, "\n")] = '\0';
  }
  if (strcmp(state, "up") == 0)
    page_var_html(p, "LINK", page_text(p, "T_LINK_UP", text, sizeof text));
  else if (state[0] != '\0')
    page_var_html(p, "LINK", page_text(p, "T_LINK_DOWN", text, sizeof text));
  else
    page_var_html(p, "LINK", page_text(p, "T_NOT_PRESENT", text, sizeof text));
}

/* A restart: 1 when the device restarts once the answer is out, else 0
 * with *status set for a refusal; the page's message says which. The device reboots;
 * the host demo has no device to reboot, so the page leaves a request
 * that the demo takes by restarting its daemon. */
static int restart(Page *p, const char **status) {
  const char *confirm = page_field(p, "confirm");
  if (p->role != OM_SESSION_ADMIN) {
    page_message(p, "M_ADMIN_ONLY", "error");
    *status = "403 Forbidden";
    return 0;
  }
  if (confirm == NULL || strcmp(confirm, "yes") != 0) {
    page_message(p, "M_RESTART_CONFIRM", "error");
    *status = "400 Bad Request";
    return 0;
  }
#ifdef OMCGI_PLATFORM_HOST
  {
    char path[600];
    int fd;
    snprintf(path, sizeof path, "%s/tmp/restart-request", page_device_root());
    fd = open(path, O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 || close(fd) != 0) {
      page_message(p, "M_RESTART_FAILED", "error");
      *status = "500 Internal Server Error";
      return 0;
    }
    page_message(p, "M_RESTART_DEMO", "ok");
    return 0;
  }
#else
  page_message(p, "M_RESTARTING", "ok");
  return 1;
#endif
}

/* The reboot, in a process of its own once the page has answered. */
static void reboot_now(void) {
  const pid_t pid = fork();
  if (pid == 0) {
    setsid();
    execlp("reboot", "reboot", (char *)NULL);
    _exit(127);
  }
}

int main(void) {
  Page p;
  char info[OM_SYSINFO_SIZE], mac[18];
  OmCfgValue v;
  int reboot = 0;
  const char *status = NULL;

  if (page_begin(&p, URL_SYSTEM_CGI) != 0) return 1;
  if (page_session(&p, 0) != 0) {
    page_end(&p);
    return 0;
  }
  if (page_is_post()) reboot = restart(&p, &status);
  page_var(&p, "RESTART_HIDDEN", p.role == OM_SESSION_ADMIN ? "" : "hidden");
  page_hold_signals();
  if (OmSysCfgReadFlash(gOmSysCfg, OM_SYS_CFG_SIZE) != 0) page_message(&p, "M_NO_CONFIG", "error");
  page_release_signals();

  memset(info, 0, sizeof info);
  OmGetSysInfo(info); /* a missing file leaves its slots at their defaults */
  page_var(&p, "FW_VERSION", info + OM_SYSINFO_VERSION);
  date_item(&p, info + OM_SYSINFO_DATE);
  page_var(&p, "FW_BUILD", info + OM_SYSINFO_EXTRA);
  page_var(&p, "FW_CHECKSUM", info + OM_SYSINFO_CHECKSUM);

  model_item(&p);
  text_item(&p, "CMODEL", CFG_CMODEL);
  text_item(&p, "DEVICE_NAME", CFG_DEVICE_NAME);
  text_item(&p, "ESSID", CFG_ESSID);
  ipv4_item(&p, "IP", CFG_IP_ADDRESS);
  ipv4_item(&p, "MASK", CFG_SUBNET_MASK);
  ipv4_item(&p, "GATEWAY", CFG_GATEWAY_IP);
  v = OmSysGetCfg(CFG_NET_MAC);
  snprintf(mac, sizeof mac, "%02X:%02X:%02X:%02X:%02X:%02X", v.value[0], v.value[1], v.value[2],
           v.value[3], v.value[4], v.value[5]);
  page_var(&p, "MAC", mac);
  wireless_items(&p);
  uptime_item(&p);

  page_title(&p, "T_TITLE_SYSTEM");
  page_render(&p, status, "system");
  page_end(&p);
  if (reboot) reboot_now();
  return 0;
}
