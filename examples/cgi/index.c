/* The start page, "/" of the site: a page program rather than a static
 * file, since the server cannot give a static file the headers that keep
 * it out of frames and caches. It sends the browser to the login page. */
#include "page.h"

int main(void) {
  Page p;
  if (page_begin(&p, "/") != 0) return 1;
  page_redirect(&p, URL_LOGIN_CGI, NULL, 0);
  page_end(&p);
  return 0;
}
