#include "page.h"

#include <ctype.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "account.h"
#include "text.h"

#ifdef OMCGI_PLATFORM_HOST
#include <OmCgiHost.h>

/* Host builds: the library's absolute paths live under a sandbox root.
 * The pages use the build's default root unless the server hands them
 * another one (the demo and the browser tests run their own). A test may
 * also stop the library's clock (OMCGI_HOST_CLOCK, seconds since the
 * epoch), so that delays and expiries do not depend on its own speed. */
static const char *device_root(void) {
  const char *root = getenv("OMCGI_HOST_ROOT");
  const char *clock = getenv("OMCGI_HOST_CLOCK");
  if (root != NULL && root[0] == '/' && strcmp(root, OmHostGetRoot()) != 0) OmHostSetRoot(root);
  if (clock != NULL && clock[0] >= '1' && clock[0] <= '9') OmHostSetClock(1, strtoll(clock, NULL, 10));
  return OmHostGetRoot();
}
#else
static const char *device_root(void) { return ""; }
#endif

const char *page_device_root(void) { return device_root(); }

static const struct {
  const char *code;
  const char *name; /* in its own language */
} kLanguages[] = {{"en", "English"}, {"fr", "Fran&ccedil;ais"}, {"de", "Deutsch"}};

static void table_path(char *out, size_t size, const char *lang) {
  snprintf(out, size, SITE_WEB_DIR "/lang/%s.txt", lang);
}

static int table_exists(const char *path) {
  char probe[64];
  return OmGetTableValue("LANG_NAME", path, probe, sizeof probe) == 0;
}

/* The keyword file of this request, for the signal handler: a page ended
 * by the server (time-out, shutdown) must not leave it behind. */
static char gVarsReal[512];

/* getcgivars ends the process itself on a request it cannot read: the
 * keyword file goes on the way out, as it does on a signal. */
static void remove_on_exit(void) {
  if (gVarsReal[0] != '\0') unlink(gVarsReal);
}

/* While the library works on flash (a device node of its own under /tmp,
 * a partition half erased), an ending signal is only noted; the page ends
 * by it once the library is done. A read of the request that it
 * interrupts fails (no SA_RESTART), so a waiting upload stops at once. */
static volatile sig_atomic_t gHolding;
static volatile sig_atomic_t gPending;

static void end_now(int sig) {
  if (gVarsReal[0] != '\0') unlink(gVarsReal);
  signal(sig, SIG_DFL);
  raise(sig);
}

static void end_on_signal(int sig) {
  if (gHolding > 0) {
    gPending = sig;
    return;
  }
  end_now(sig);
}

void page_hold_signals(void) { ++gHolding; }

void page_release_signals(void) {
  if (gHolding > 0) --gHolding;
  if (gHolding == 0 && gPending != 0) end_now(gPending);
}

int page_signal_pending(void) { return gPending != 0; }

/* A browser that goes away closes the pipe to the page: writes then fail
 * with EPIPE and the page ends as usual, removing its files, instead of
 * being killed between creating and removing them. */
static int set_signals(void) {
  static const int kEnding[] = {SIGTERM, SIGHUP, SIGINT, SIGALRM};
  struct sigaction sa;
  size_t i;
  memset(&sa, 0, sizeof sa);
  sa.sa_handler = SIG_IGN;
  sigemptyset(&sa.sa_mask);
  if (sigaction(SIGPIPE, &sa, NULL) != 0) return -1;
  sa.sa_handler = end_on_signal;
  for (i = 0; i < sizeof kEnding / sizeof kEnding[0]; ++i) sigaddset(&sa.sa_mask, kEnding[i]);
  for (i = 0; i < sizeof kEnding / sizeof kEnding[0]; ++i)
    if (sigaction(kEnding[i], &sa, NULL) != 0) return -1;
  return 0;
}

static int open_vars(Page *p) {
  static const char kPrefix[] = "/tmp/omvar";
  int fd, n;
  n = snprintf(p->vars_real, sizeof p->vars_real, "%s%sXXXXXX", device_root(), kPrefix);
  if (n < 0 || (size_t)n >= sizeof p->vars_real) return -1;
  {
    sigset_t all, saved;
    sigfillset(&all);
    /* No signal between creating the file and recording it. */
    if (sigprocmask(SIG_BLOCK, &all, &saved) != 0) return -1;
    fd = mkstemp(p->vars_real);
    if (fd >= 0) memcpy(gVarsReal, p->vars_real, sizeof gVarsReal);
    if (sigprocmask(SIG_SETMASK, &saved, NULL) != 0 && fd >= 0) {
      close(fd);
      unlink(p->vars_real);
      gVarsReal[0] = p->vars_real[0] = '\0';
      return -1;
    }
  }
  if (fd < 0) {
    p->vars_real[0] = '\0';
    return -1;
  }
  snprintf(p->vars_path, sizeof p->vars_path, "%s%s", kPrefix,
           p->vars_real + strlen(p->vars_real) - 6);
  p->vars = fdopen(fd, "w");
  if (p->vars == NULL) {
    close(fd);
    return -1;
  }
  return 0;
}

/* Session ids travel in URLs: no page may hand its address to another
 * site (same-origin still lets the browser name this site in a form's
 * Origin, which the request checks compare). No answer is kept, framed
 * (the login form would be clickjacked) or sniffed as another type. */
void page_security_headers(int logged_in) {
  (void)logged_in;
  printf("Referrer-Policy: same-origin\r\nX-Content-Type-Options: nosniff\r\n");
  printf("Cache-Control: no-store\r\n");
  printf("X-Frame-Options: DENY\r\nContent-Security-Policy: frame-ancestors 'none'\r\n");
}

static void fail_page(const char *what) {
  printf("Status: 500 Internal Server Error\r\n");
  page_security_headers(0);
  printf("Content-Type: text/plain\r\n\r\n%s\n", what);
}

/* Language links to this same page; the current one is marked. */
static void language_links(Page *p) {
  char html[900] = "";
  size_t i, n = 0;
  for (i = 0; i < sizeof kLanguages / sizeof kLanguages[0]; ++i) {
    const char *code = kLanguages[i].code;
    char table[64];
    int w;
    if (strcmp(code, "en") != 0 && OmCheckBrowserLanguage(code) != 0) continue;
    table_path(table, sizeof table, code);
    if (strcmp(code, "en") != 0 && !table_exists(table)) continue;
    w = snprintf(html + n, sizeof html - n, "<a href=\"%s?lang=%s%s%s\" lang=\"%s\"%s>%s</a> ",
                 p->self, code, p->sid[0] ? "&amp;" : "", p->sid, code,
                 strcmp(code, p->lang) == 0 ? " class=\"current\" aria-current=\"true\"" : "",
                 kLanguages[i].name);
    if (w < 0 || (size_t)w >= sizeof html - n) break;
    n += (size_t)w;
  }
  page_var_html(p, "LANG_LINKS", html);
}

static int sid_ok(const char *sid) {
  for (; *sid; ++sid)
    if (!isalnum((unsigned char)*sid)) return 0;
  return 1;
}

int page_begin(Page *p, const char *self) {
  static const RequestRules kForms = {0, 0, 0};
  return page_begin_with(p, self, &kForms);
}

int page_begin_with(Page *p, const char *self, const RequestRules *rules) {
  memset(p, 0, sizeof *p);
  p->self = self;
  if (set_signals() != 0) {
    fail_page("The page cannot set up its signals.");
    return -1;
  }
  device_root();
  if (request_check(rules) != 0) return -1;
  if (atexit(remove_on_exit) != 0) {
    fail_page("The page cannot set up its clean-up.");
    return -1;
  }
  device_root();
  OmGetBrowserLanguage(p->lang);
  table_path(p->table, sizeof p->table, p->lang);
  if (strcmp(p->lang, "en") != 0 && !table_exists(p->table)) {
    strcpy(p->lang, "en");
    table_path(p->table, sizeof p->table, p->lang);
  }
  GetSessionID(p->sid);
  if (!sid_ok(p->sid)) p->sid[0] = '\0';
  if (open_vars(p) != 0) {
    fail_page("The page cannot write its keyword table.");
    return -1;
  }
  page_var(p, "LANG", p->lang);
  page_var(p, "SID", p->sid);
  page_var(p, "SELF", self);
  page_var(p, "PRODUCT", PRODUCE_NAME);
  page_var(p, "U_LOGIN", URL_LOGIN_CGI);
  page_var(p, "U_WELCOME", URL_WELCOME_CGI);
  page_var(p, "U_SYSTEM", URL_SYSTEM_CGI);
  page_var(p, "U_DEVICE", URL_DEVICE_CGI);
  page_var(p, "U_PASSWORD", URL_PASSWORD_CGI);
  page_var(p, "U_FACTORY", URL_FACTORY_CGI);
  page_var(p, "U_OSDTOOL", URL_OSDTOOL_CGI);
  page_var(p, "U_BACKUP", SITE_URL_BACKUP);
  page_var(p, "U_LOGOUT", URL_LOGOUT_CGI);
  page_var(p, "MESSAGE", "");
  page_var(p, "MSGCLASS", "msg hidden");
  page_var(p, "ROLE", "");
  page_var(p, "PAGE_TITLE", "");
  language_links(p);
  return 0;
}

void page_end(Page *p) {
  if (p->form != NULL) {
    char **f;
    for (f = p->form; *f != NULL; ++f) free(*f);
    free(p->form);
    p->form = NULL;
  }
  if (p->vars != NULL) {
    fclose(p->vars);
    p->vars = NULL;
  }
  if (p->vars_real[0] != '\0') {
    unlink(p->vars_real);
    p->vars_real[0] = '\0';
  }
  gVarsReal[0] = '\0';
}

int page_quiet_begin(void) {
  int saved;
  fflush(stdout);
  saved = dup(STDOUT_FILENO);
  if (saved >= 0) dup2(STDERR_FILENO, STDOUT_FILENO);
  return saved;
}

void page_quiet_end(int saved) {
  fflush(stdout);
  if (saved >= 0) {
    dup2(saved, STDOUT_FILENO);
    close(saved);
  }
}

/* 1 when the administrator still has a factory password. */
static int factory_admin(void) {
  int loaded;
  page_hold_signals();
  loaded = OmSysCfgInit() == 0;
  page_release_signals();
  return loaded && account_keeps_factory_password(ACCOUNT_ADMIN);
}

int page_session(Page *p, int admin_only) {
  const int saved = page_quiet_begin();
  const int role = start_session(p->sid);
  page_quiet_end(saved);
  if (role <= 0) {
    /* 0: the session had expired and is gone; -1: no such session. */
    page_redirect(p, URL_LOGIN_CGI, role == 0 ? "expired" : "login", 0);
    return -1;
  }
  p->role = role;
  {
    char name[64], key[24];
    snprintf(key, sizeof key, "T_ROLE_%d", role);
    page_var_html(p, "ROLE", page_text(p, key, name, sizeof name));
  }
  if (role == OM_SESSION_DOWNLOAD) {
    /* Downloading needs no page of a session: the login page serves it,
     * and a download session holds no slot past the page that made it. */
    kill_session(p->sid);
    page_redirect(p, URL_LOGIN_CGI, "login", 0);
    return -1;
  }
  if (role == OM_SESSION_ADMIN && strcmp(p->self, URL_PASSWORD_CGI) != 0 && factory_admin()) {
    page_redirect(p, URL_PASSWORD_CGI, "factory", 1);
    return -1;
  }
  if (admin_only && role != OM_SESSION_ADMIN) {
    page_title(p, "T_TITLE_DENIED");
    page_message(p, "M_ADMIN_ONLY", "error");
    page_render(p, "403 Forbidden", "denied");
    return -1;
  }
  return 0;
}

int page_is_post(void) {
  const char *method = getenv("REQUEST_METHOD");
  return method != NULL && strcmp(method, "POST") == 0;
}

const char *page_field(Page *p, const char *name) {
  char **f;
  if (p->form == NULL) p->form = getcgivars(); /* a malformed request ends the process */
  for (f = p->form; f[0] != NULL; f += 2)
    if (strcmp(f[0], name) == 0) return f[1];
  return NULL;
}

void page_var(Page *p, const char *key, const char *text) {
  char escaped[960];
  html_escape(text, escaped, sizeof escaped);
  page_var_html(p, key, escaped);
}

void page_var_html(Page *p, const char *key, const char *html) {
  /* A keyword table line is read in pieces of at most 1023 bytes. */
  const size_t room = 1020 - strlen(key);
  const size_t len = strcspn(html, "\r\n");
  fprintf(p->vars, "%s=%.*s\n", key, (int)(len < room ? len : room), html);
}

void page_var_int(Page *p, const char *key, long value) {
  fprintf(p->vars, "%s=%ld\n", key, value);
}

const char *page_text(Page *p, const char *key, char *out, unsigned size) {
  if (OmGetTableValue(key, p->table, out, size) != 0 || out[0] == '\0') snprintf(out, size, "%s", key);
  return out;
}

void page_title(Page *p, const char *key) {
  char text[256];
  page_var_html(p, "PAGE_TITLE", page_text(p, key, text, sizeof text));
}

void page_message(Page *p, const char *key, const char *kind) {
  char text[512];
  page_var_html(p, "MESSAGE", page_text(p, key, text, sizeof text));
  page_var(p, "MSGCLASS", strcmp(kind, "ok") == 0 ? "msg ok" : strcmp(kind, "warn") == 0 ? "msg warn" : "msg error");
}

/* The menu of a logged-in user: only the pages that the role may use, the
 * current one marked. */
static void menu_links(Page *p) {
  static const struct {
    const char **url;
    const char *title;
    int admin_only;
  } kItems[] = {
      {&URL_WELCOME_CGI, "T_TITLE_WELCOME", 0}, {&URL_SYSTEM_CGI, "T_TITLE_SYSTEM", 0},
      {&URL_DEVICE_CGI, "T_TITLE_DEVICE", 1},   {&URL_PASSWORD_CGI, "T_TITLE_PASSWORD", 1},
      {&URL_OSDTOOL_CGI, "T_TITLE_OSD", 1},     {NULL, "T_TITLE_BACKUP", 1},
      {&URL_FACTORY_CGI, "T_TITLE_FACTORY", 1},
  };
  char html[1000] = "";
  size_t i, n = 0;
  for (i = 0; i < sizeof kItems / sizeof kItems[0]; ++i) {
    const char *url = kItems[i].url != NULL ? *kItems[i].url : SITE_URL_BACKUP;
    const int current = strcmp(url, p->self) == 0;
    char title[128];
    int w;
    if (kItems[i].admin_only && p->role != OM_SESSION_ADMIN) continue;
    page_text(p, kItems[i].title, title, sizeof title);
    w = snprintf(html + n, sizeof html - n, "<a href=\"%s?lang=%s&amp;%s\"%s>%s</a>", url, p->lang, p->sid,
                 current ? " class=\"current\" aria-current=\"page\"" : "", title);
    if (w < 0 || (size_t)w >= sizeof html - n) break;
    n += (size_t)w;
  }
  page_var_html(p, "MENU_LINKS", html);
}

static int print_template(Page *p, const char *name) {
  char path[96];
  snprintf(path, sizeof path, SITE_WEB_DIR "/templates/%s.html", name);
  return OmPrintHTML(p->table, p->vars_path, path);
}

static int render(Page *p, const char *status, const char *header, const char *body, void (*more)(Page *, void *),
                  void *context);

int page_render(Page *p, const char *status, const char *body) { return render(p, status, NULL, body, NULL, NULL); }

int page_render_with(Page *p, const char *status, const char *header, const char *body) {
  return render(p, status, header, body, NULL, NULL);
}

int page_render_more(Page *p, const char *status, const char *body, void (*more)(Page *, void *), void *context) {
  return render(p, status, NULL, body, more, context);
}

static int render(Page *p, const char *status, const char *header, const char *body, void (*more)(Page *, void *),
                  void *context) {
  int result = 0;
  if (p->vars == NULL) return -1;
  if (p->role > 0) menu_links(p);
  if (fclose(p->vars) != 0) {
    p->vars = NULL;
    fail_page("The page cannot write its keyword table.");
    return -1;
  }
  p->vars = NULL;
  if (status != NULL) printf("Status: %s\r\n", status);
  page_security_headers(p->role > 0);
  if (header != NULL) printf("%s\r\n", header);
  printf("Content-Type: text/html; charset=utf-8\r\n\r\n");
  GetVarPath(p->vars_path);
  if (print_template(p, "head") != 0 || (p->role > 0 && print_template(p, "menu") != 0) ||
      print_template(p, body) != 0)
    result = -1;
  if (result == 0 && more != NULL) more(p, context);
  if (result != 0 || print_template(p, "foot") != 0) {
    printf("<p>This page's templates are missing.</p>\n");
    result = -1;
  }
  if (DelTableFile() == 0) {
    p->vars_real[0] = '\0';
    gVarsReal[0] = '\0';
  }
  fflush(stdout);
  return result;
}

void page_redirect_args(Page *p, const char *url, const char *args, int with_sid) {
  printf("Status: 303 See Other\r\n");
  page_security_headers(p->role > 0);
  printf("Location: %s?lang=%s", url, p->lang);
  if (args != NULL) printf("&%s", args);
  if (with_sid && p->sid[0] != '\0') printf("&%s", p->sid);
  printf("\r\nContent-Length: 0\r\n\r\n");
  fflush(stdout);
}

void page_redirect(Page *p, const char *url, const char *msg, int with_sid) {
  char args[64];
  if (msg != NULL) snprintf(args, sizeof args, "msg=%s", msg);
  page_redirect_args(p, url, msg != NULL ? args : NULL, with_sid);
}
