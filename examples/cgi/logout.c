/* Logout: ends the session of the id in the query string and goes back to
 * the login page. A session that could not be ended is still valid, so
 * the page says so instead of sending the user off as logged out. */
#include <errno.h>
#include <string.h>

#include "page.h"

int main(void) {
  Page p;
  int quiet, ended, why, rc = 0;
  if (page_begin(&p, URL_LOGOUT_CGI) != 0) return 1;
  quiet = page_quiet_begin();
  ended = kill_session(p.sid);
  why = errno;
  page_quiet_end(quiet);
  /* 0: no session of this id and address, which leaves nobody logged in. */
  if (ended >= 0) {
    page_redirect(&p, URL_LOGIN_CGI, "bye", 0);
  } else {
    fprintf(stderr, "logout: the session could not be ended: %s\n", strerror(why));
    page_title(&p, "T_TITLE_LOGOUT_FAILED");
    page_message(&p, "M_LOGOUT_FAILED", "error");
    rc = page_render(&p, "500 Internal Server Error", "denied") == 0 ? 0 : 1;
  }
  page_end(&p);
  return rc;
}
