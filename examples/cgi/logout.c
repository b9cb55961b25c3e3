/* Logout: ends the session of the id in the query string and goes back to
 * the login page. */
#include "page.h"

int main(void) {
  Page p;
  if (page_begin(&p, URL_LOGOUT_CGI) != 0) return 1;
  kill_session(p.sid);
  page_redirect(&p, URL_LOGIN_CGI, "bye", 0);
  page_end(&p);
  return 0;
}
