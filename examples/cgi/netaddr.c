#include "netaddr.h"

#include <stdio.h>
#include <string.h>

/* Sets *out only when the whole text passes; leading zeros are read as decimal, so "010" is 10. */
int ipv4_parse(const char *text, uint32_t *out) {
  uint32_t addr = 0;
  int part;
  for (part = 0; part < 4; ++part) {
    unsigned value = 0;
    int digits = 0;
    while (*text >= '0' && *text <= '9') {
      if (++digits > 3) return -1;
      value = value * 10 + (unsigned)(*text++ - '0');
    }
    if (digits == 0 || value > 255) return -1;
    addr = (addr << 8) | value;
    if (part < 3) {
      if (*text != '.') return -1;
      ++text;
    }
  }
  if (*text != '\0') return -1;
  *out = addr;
  return 0;
}

void ipv4_format(uint32_t addr, char *out, size_t size) {
  snprintf(out, size, "%u.%u.%u.%u", (unsigned)(addr >> 24), (unsigned)(addr >> 16) & 255u,
           (unsigned)(addr >> 8) & 255u, (unsigned)addr & 255u);
}

uint32_t cfg_get_ipv4(int item) {
  const OmCfgValue v = OmSysGetCfg(item);
  return (uint32_t)v.value[0] | (uint32_t)v.value[1] << 8 | (uint32_t)v.value[2] << 16 |
         (uint32_t)v.value[3] << 24;
}

OmCfgValue cfg_ipv4_value(uint32_t addr) {
  OmCfgValue v;
  memset(&v, 0, sizeof v);
  v.value[0] = (unsigned char)addr;
  v.value[1] = (unsigned char)(addr >> 8);
  v.value[2] = (unsigned char)(addr >> 16);
  v.value[3] = (unsigned char)(addr >> 24);
  return v;
}
