/* A caller of the installed library: stores a setting, reads it back in a
 * second process, and writes a page template with a keyword filled in.
 *
 *   consumer ROOT   (host builds: ROOT is an empty folder for the
 *                    simulated device)
 */
#include <stdio.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <OmCgi.h>
#ifdef OMCGI_PLATFORM_HOST
#include <OmCgiHost.h>
#endif

static int write_file(const char *path, const char *text) {
  FILE *f = fopen(path, "w");
  if (f == NULL) return -1;
  fputs(text, f);
  return fclose(f);
}

int main(int argc, char **argv) {
  OmCfgValue v;
  pid_t pid;
  int status = 0;
  char path[512];
  const char *root = "";
#ifdef OMCGI_PLATFORM_HOST
  if (argc != 2 || OmHostSetRoot(argv[1]) != 0) return 2;
  if (OmHostMtdCreate(OM_MTD_INDEX_CONFIG, 131072, 16384, 4, NULL, 0) != 0) return 2;
  root = OmHostGetRoot();
#else
  (void)argc;
  (void)argv;
#endif
  if (OmSysCfgSetDefault(OM_RESET_ALL) != 0) return 3;
  v = OmSysGetCfg(CFG_DEVICE_NAME);
  printf("factory device name: %s\n", (const char *)v.value);
  memset(&v, 0, sizeof v);
  strcpy((char *)v.value, "consumer");
  if (OmSysSetCfg(CFG_DEVICE_NAME, v) != 0 || OmSysCfgStore() != 0) return 3;

  pid = fork();
  if (pid == 0) {
    memset(gOmSysCfg, 0, sizeof gOmSysCfg);
    if (OmSysCfgReadFlash(gOmSysCfg, OM_SYS_CFG_SIZE) != 0) _exit(4);
    v = OmSysGetCfg(CFG_DEVICE_NAME);
    _exit(strcmp((const char *)v.value, "consumer") == 0 ? 0 : 4);
  }
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return 4;
  printf("read back by a second process: consumer\n");

  /* A keyword table and a template, where the library looks for them. */
  snprintf(path, sizeof path, "%s/tmp/consumer.txt", root);
  if (write_file(path, "LOGIN=") != 0) return 5;
  {
    FILE *f = fopen(path, "a");
    if (f == NULL || fprintf(f, "%s\n", URL_LOGIN_CGI) < 0 || fclose(f) != 0) return 5;
  }
  snprintf(path, sizeof path, "%s/tmp/consumer.html", root);
  if (write_file(path, "login page: %%LOGIN%%\n") != 0) return 5;
  fflush(stdout);
  return OmPrintVarHTML("/tmp/consumer.txt", "/tmp/consumer.html") == 0 ? 0 : 6;
}
