/* The checks every page makes of its request before it reads anything:
 * the server name it was asked by, the method, where a form came from,
 * its media type and its length, and the time the body may take. Each
 * refusal is answered here with its status and the site's headers, so that
 * no malformed request reaches the library's own bare refusals. */
#ifndef SITE_REQUEST_H
#define SITE_REQUEST_H

#include <stddef.h>

/* The longest form body of a page without uploads. */
#define REQUEST_FORM_MAX 4096
/* Seconds a body may take to arrive, unless om.conf says otherwise
 * (REQUEST_TIME_LIMIT). */
#define REQUEST_TIME_DEFAULT 10

/* What a page takes: a form body of at most form_max bytes (0:
 * REQUEST_FORM_MAX), and with uploads a multipart body of at most
 * upload_max bytes (0: the page checks the size itself). */
typedef struct RequestRules {
  unsigned long form_max;
  int uploads;
  unsigned long upload_max;
} RequestRules;

/* 0 when the request may be served; a form body has then been read in
 * full and waits on standard input for getcgivars. Otherwise the refusal
 * has been sent and -1 is returned. */
int request_check(const RequestRules *rules);

/* 1 when Host is an address literal or a name om.conf gives the device
 * (HOST_NAMES, blank-separated), with or without a port. */
int request_host_ok(const char *host);

/* Sends a refusal: status ("400 Bad Request"), an extra header line or
 * NULL, and a one-line text. */
void request_refuse(const char *status, const char *header, const char *text);

/* 1 for a media type equal to `type` (letter case aside), alone or
 * followed by parameters. */
int request_type_is(const char *content_type, const char *type);

#endif
