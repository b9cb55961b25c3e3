/* The library's writable data stays shared with a program that holds it by
 * copy relocation (built without PIE): the program and the library see one
 * configuration image, and a text reference that the program repoints is
 * what a reset writes. Constants and functions bind inside the library. */
#define _POSIX_C_SOURCE 200809L
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <OmCgi.h>
#include <OmCgiHost.h>

static int check(void);

int main(void) {
  char root[] = "/tmp/omcgi-interpose-XXXXXX", cmd[64];
  int rc;
  if (mkdtemp(root) == NULL || OmHostSetRoot(root) != 0) return 2;
  rc = OmHostMtdCreate(OM_MTD_INDEX_CONFIG, 65536, 16384, 4, NULL, 0) == 0 ? check() : 2;
  snprintf(cmd, sizeof cmd, "rm -rf '%s'", root);
  if (system(cmd) != 0) return 2;
  return rc;
}

static int check(void) {
  OmCfgValue v;
  const int off = find_cfg_info(CFG_DEVICE_NAME, OM_CFG_FIELD_OFFSET);
  if (off < 0) return 2;
  /* The program writes the image, the library reads it... */
  strcpy((char *)gOmSysCfg + off, "written here");
  v = OmSysGetCfg(CFG_DEVICE_NAME);
  if (strcmp((char *)v.value, "written here") != 0) {
    printf("the library does not see the program's image\n");
    return 1;
  }
  /* ...and the other way round. */
  memset(&v, 0, sizeof v);
  strcpy((char *)v.value, "set there");
  if (OmSysSetCfg(CFG_DEVICE_NAME, v) != 0 || strcmp((char *)gOmSysCfg + off, "set there") != 0) {
    printf("the program does not see the library's image\n");
    return 1;
  }
  /* A repointed text reference is what the reset takes. */
  DEFAULT_ESSID = "repointed";
  if (OmSysCfgStore() != 0 || OmSysCfgSetDefault(0x10) != 0) {
    printf("reset failed\n");
    return 3;
  }
  v = OmSysGetCfg(CFG_ESSID);
  if (strcmp((char *)v.value, "repointed") != 0) {
    printf("the reset did not take the repointed text: %s\n", (char *)v.value);
    return 1;
  }
  printf("one image and one text reference for program and library\n");
  return 0;
}
