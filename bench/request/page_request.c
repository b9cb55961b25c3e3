/* A typical management page as a CGI program: form fields, session check,
 * configuration load from the cache file, 20 item reads, the page language
 * and a 20 KiB page. Built statically and dynamically against libOmCgi and
 * started as a fresh process per request by proc_bench.
 *
 * Usage: page_request ROOT   (ROOT prepared by cost_bench --request-root;
 * host builds resolve the library's paths under it) */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <OmCgi.h>
#ifdef OMCGI_PLATFORM_HOST
#include <OmCgiHost.h>
#endif

static const char *field(char **vars, const char *name) {
  char **p;
  for (p = vars; *p != NULL; p += 2) {
    if (strcmp(p[0], name) == 0) return p[1];
  }
  return "";
}

int main(int argc, char **argv) {
  static const char *const names[] = {"lang", "ip", "mask", "gw", "dns", "name", "loc", "mode", "save", "x"};
  char **vars, **p;
  char sid[17] = "";
  char lang[8];
  char table[64];
  size_t seen = 0;
  int role, i;

#ifdef OMCGI_PLATFORM_HOST
  if (argc < 2 || OmHostSetRoot(argv[1]) != 0) return 2;
#else
  (void)argc;
  (void)argv;
#endif
  vars = getcgivars();
  for (i = 0; i < 10; ++i) seen += strlen(field(vars, names[i]));

  GetSessionID(sid);
  role = start_session(sid);
  if (role <= 0) {
    fputs("Content-Type: text/html\n\nlogin required\n", stdout);
    return 0;
  }

  OmSysCfgInit();
  for (i = 0; i < 20; ++i) {
    OmCfgValue v = OmSysGetCfg(i * 10);
    seen += (size_t)v.type;
  }

  OmGetBrowserLanguage(lang);
  snprintf(table, sizeof table, "/etc/content/page%s.tbl", strcmp(lang, "en") == 0 ? "2" : "1");
  fputs("Content-Type: text/html\n\n", stdout);
  if (OmPrintHTML("/etc/content/page1.tbl", table, "/etc/content/page.html") != 0) return 1;

  for (p = vars; *p != NULL; ++p) free(*p);
  free(vars);
  return seen == 0 ? 3 : 0;
}
