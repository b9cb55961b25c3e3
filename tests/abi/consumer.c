/* A caller built against the installed library: one process sets an item
 * and stores the configuration, a second one reads it back. */
#include <stdio.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <OmCgi.h>
#ifdef OMCGI_PLATFORM_HOST
#include <OmCgiHost.h>
#endif

int main(int argc, char **argv) {
  OmCfgValue v;
  pid_t pid;
  int status = 0;
#ifdef OMCGI_PLATFORM_HOST
  if (argc < 2 || OmHostSetRoot(argv[1]) != 0) return 2;
  if (OmHostMtdCreate(OM_MTD_INDEX_CONFIG, 65536, 16384, 4, NULL, 0) != 0) return 2;
#else
  (void)argc;
  (void)argv;
#endif
  OmSysCfgInit();
  memset(&v, 0, sizeof v);
  strcpy((char *)v.value, "consumer");
  if (OmSysSetCfg(CFG_DEVICE_NAME, v) != 0 || OmSysCfgStore() != 0) return 3;
  pid = fork();
  if (pid == 0) {
    memset(gOmSysCfg, 0, sizeof gOmSysCfg);
    OmSysCfgInit();
    v = OmSysGetCfg(CFG_DEVICE_NAME);
    _exit(strcmp((char *)v.value, "consumer") == 0 ? 0 : 4);
  }
  waitpid(pid, &status, 0);
  printf("read back by a second process: %s\n", WEXITSTATUS(status) == 0 ? "yes" : "no");
  return WEXITSTATUS(status);
}
