/* The frame shared by the sample page programs: request language and
 * session, the page's keyword table, and the page output.
 *
 * A page is three templates filled by OmPrintHTML: "head" (and "menu" for
 * a logged-in user), the page's own body, and "foot". The first keyword
 * table is the language's ("/etc/content/web/lang/<code>.txt"), the second
 * a file written by the page for this request with its values, every
 * value from a user HTML-escaped on the way in. */
#ifndef SITE_PAGE_H
#define SITE_PAGE_H

#include <stdio.h>

#include <OmCgi.h>

#include "request.h"

#define SITE_WEB_DIR "/etc/content/web"
/* The backup page has no entry in the library's URL table. */
#define SITE_URL_BACKUP "/cgi-bin/backup.cgi"

typedef struct Page {
  const char *self;               /* URL of this page program */
  char lang[8];                   /* page language code */
  char table[64];                 /* the language's keyword table */
  char sid[OM_SESSION_ID_LEN + 1]; /* session id from the query string, or "" */
  int role;                       /* role code of a checked session, else 0 */
  char **form;                    /* form fields, read on first use */
  FILE *vars;                     /* this request's keyword table */
  char vars_path[32];             /* its path as the library sees it */
  char vars_real[512];            /* its path as this process opens it */
} Page;

/* Sets up the page: the request checks (forms only), language, session
 * id, the keyword file with the values every page uses. 0, or -1 after
 * sending an error page. */
int page_begin(Page *p, const char *self);
/* The same for a page that takes what `rules` allow (uploads). */
int page_begin_with(Page *p, const char *self, const RequestRules *rules);
/* Frees what the page holds and removes its keyword file. */
void page_end(Page *p);

/* Checks the session: 0 when the caller is logged in (p->role set) and,
 * with admin_only, is the administrator. Otherwise sends the answer
 * itself (to the login page, or a refusal) and returns -1. The download
 * account opens no page through a session, and an administrator who
 * still has the factory password is sent to the password page. */
int page_session(Page *p, int admin_only);

/* Where the device's absolute paths are for this process ("" on the
 * device; the simulated device's folder on a host build). */
const char *page_device_root(void);

/* 1 for a POST request. */
int page_is_post(void);
/* The decoded value of a form field, or NULL. */
const char *page_field(Page *p, const char *name);

/* Adds a keyword: text is HTML-escaped; html is written as it is (only
 * for markup the page built from escaped parts or from the language
 * table), cut at a line end. */
void page_var(Page *p, const char *key, const char *text);
void page_var_html(Page *p, const char *key, const char *html);
void page_var_int(Page *p, const char *key, long value);
/* The language table's text for key into out; the key itself when the
 * table has none. */
const char *page_text(Page *p, const char *key, char *out, unsigned size);
/* Sets PAGE_TITLE to the language table's text for key. */
void page_title(Page *p, const char *key);
/* Shows the language table's message `key`; kind "error", "warn" or "ok". */
void page_message(Page *p, const char *key, const char *kind);

/* Sends the page: status NULL for 200, else e.g. "403 Forbidden". 0 or -1. */
int page_render(Page *p, const char *status, const char *body);
/* The same with one more header line ("Retry-After: 5"). */
int page_render_with(Page *p, const char *status, const char *header, const char *body);
/* The same with more markup after the body, written by more(p, context)
 * to standard output: for content longer than a keyword can hold (a
 * table), each value escaped by the caller. */
int page_render_more(Page *p, const char *status, const char *body, void (*more)(Page *, void *), void *context);
/* Sends "303 See Other" to url?lang=<lang>[&msg=<msg>][&<sid>]. */
void page_redirect(Page *p, const char *url, const char *msg, int with_sid);
/* The same with more query arguments ("a=1&b=2", made by the page). */
void page_redirect_args(Page *p, const char *url, const char *args, int with_sid);

/* The headers that keep a page's address (with its session id) to this
 * site, and every answer out of caches and frames and read only as the
 * type it says it is. */
void page_security_headers(int logged_in);

/* Around library calls that work on flash: a signal that would end the
 * page (SIGTERM, SIGHUP, SIGINT, SIGALRM) waits until the release, so
 * that the library removes its device node and never stops halfway
 * through a partition. Calls nest. page_signal_pending is 1 once such a
 * signal came; a read of the request that it interrupted has failed. */
void page_hold_signals(void);
void page_release_signals(void);
int page_signal_pending(void);

/* Runs library calls that may print page messages (session and
 * shared-block calls) before the header is out: such text is sent to
 * standard error instead, where the server logs it. */
int page_quiet_begin(void);
void page_quiet_end(int saved);

#endif
