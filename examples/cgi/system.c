/* The system page: model, firmware and network identity of the device. */
#include <stdio.h>
#include <string.h>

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

int main(void) {
  Page p;
  char info[OM_SYSINFO_SIZE], mac[18], wifi[18];
  OmCfgValue v;

  if (page_begin(&p, URL_SYSTEM_CGI) != 0) return 1;
  if (page_session(&p, 0) != 0) {
    page_end(&p);
    return 0;
  }
  if (OmSysCfgReadFlash(gOmSysCfg, OM_SYS_CFG_SIZE) != 0) page_message(&p, "M_NO_CONFIG", "error");

  memset(info, 0, sizeof info);
  OmGetSysInfo(info); /* a missing file leaves its slots at their defaults */
  page_var(&p, "FW_VERSION", info + OM_SYSINFO_VERSION);
  page_var(&p, "FW_DATE", info + OM_SYSINFO_DATE);
  page_var(&p, "FW_BUILD", info + OM_SYSINFO_EXTRA);
  page_var(&p, "FW_CHECKSUM", info + OM_SYSINFO_CHECKSUM);

  text_item(&p, "MODEL", CFG_MODEL);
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
  page_var(&p, "WIFI_MAC", GetWirelessMacAddr(wifi));

  page_title(&p, "T_TITLE_SYSTEM");
  page_render(&p, NULL, "system");
  page_end(&p);
  return 0;
}
