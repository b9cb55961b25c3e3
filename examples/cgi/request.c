/*
 * Checks a CGI request from its environment variables and answers a failed check itself with a
 * status and a short text. request_check goes through Host, method, origin, media type and length
 * in that order, and the origin check relies on the Host already being accepted and not NULL. A
 * form body is then read into a buffer against a deadline and put back on standard input through a
 * pipe, for later code to read. GET, HEAD and multipart requests return earlier, with standard
 * input unread.
 */
#include "request.h"

#include <arpa/inet.h>
#include <ctype.h>
#include <errno.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <time.h>
#include <unistd.h>

#include <OmCgi.h>

#include "netaddr.h"
#include "page.h"
#include "setting.h"

void request_refuse(const char *status, const char *header, const char *text) {
  printf("Status: %s\r\n", status);
  page_security_headers(0);
  /* The extra header comes without its line end and must go out before the blank line that closes
     the headers. */
  if (header != NULL) printf("%s\r\n", header);
  printf("Content-Type: text/plain; charset=utf-8\r\n\r\n%s\n", text);
  fflush(stdout);
}

int request_type_is(const char *content_type, const char *type) {
  const size_t n = strlen(type);
  if (content_type == NULL || strncasecmp(content_type, type, n) != 0) return 0;
  content_type += n;
  while (*content_type == ' ' || *content_type == '\t') ++content_type;
  /* The type must end here or go on with parameters, so "text/plainer" does not pass for
     "text/plain". */
  return *content_type == '\0' || *content_type == ';';
}

static int all_digits(const char *s, size_t max) {
  const size_t n = strspn(s, "0123456789");
  return n > 0 && n <= max && s[n] == '\0';
}

/* A name om.conf gives the device, compared without letter case. */
static int known_name(const char *name, size_t len) {
  char list[512];
  const char *s = list;
  /* An empty name is refused first, as it would equal the empty word found when the list starts
     with a separator. */
  if (len == 0 || setting_value(SITE_SETTINGS, "HOST_NAMES", list, sizeof list) != 0) return 0;
  while (*s != '\0') {
    const size_t word = strcspn(s, " \t,");
    if (word == len && strncasecmp(s, name, len) == 0) return 1;
    s += word;
    s += strspn(s, " \t,");
  }
  return 0;
}

int request_host_ok(const char *host) {
  char addr[64];
  const char *port;
  size_t len;
  if (host == NULL) return 0;
  if (host[0] == '[') {
    const char *end = strchr(host, ']');
    unsigned char bin[16];
    /* The bound leaves one byte of addr for the terminator inet_pton needs. */
    if (end == NULL || (size_t)(end - host - 1) >= sizeof addr) return 0;
    memcpy(addr, host + 1, (size_t)(end - host - 1));
    addr[end - host - 1] = '\0';
    /* "[::1]" and "[::1]:80" pass; "[::1]:" does not, since all_digits wants at least one digit. */
    if (end[1] != '\0' && (end[1] != ':' || !all_digits(end + 2, 5))) return 0;
    return inet_pton(AF_INET6, addr, bin) == 1;
  }
  port = strchr(host, ':');
  len = port != NULL ? (size_t)(port - host) : strlen(host);
  if (port != NULL && !all_digits(port + 1, 5)) return 0;
  if (len < sizeof addr) {
    uint32_t v4;
    memcpy(addr, host, len);
    addr[len] = '\0';
    if (ipv4_parse(addr, &v4) == 0) return 1;
  }
  return known_name(host, len);
}

/* 1 when `url` is this server's own origin (scheme, then exactly the Host
 * the request was sent to), followed by nothing or by a path. */
static int same_origin(const char *url, const char *host, int path_allowed) {
  const size_t n = strlen(host);
  if (strncasecmp(url, "http://", 7) == 0)
    url += 7;
  else if (strncasecmp(url, "https://", 8) == 0)
    url += 8;
  else
    return 0;
  if (strncasecmp(url, host, n) != 0) return 0;
  url += n;
  return *url == '\0' || (path_allowed && (*url == '/' || *url == '?' || *url == '#'));
}

/* Seconds a body may take: om.conf's REQUEST_TIME_LIMIT, else the default. */
static int time_limit(void) {
  char v[16];
  /* Accepts 1 to 9999; "0", a longer number or other text gives the default. */
  if (setting_value(SITE_SETTINGS, "REQUEST_TIME_LIMIT", v, sizeof v) == 0 && all_digits(v, 4) && atoi(v) > 0)
    return atoi(v);
  return REQUEST_TIME_DEFAULT;
}

static long long now_ms(void) {
  struct timespec ts;
  if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0) return 0;
  return (long long)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

/* Reads exactly len bytes of standard input by the deadline. 0, 1 when
 * the time ran out, -1 when the input ended or failed first. */
static int read_body(char *buf, size_t len, int seconds) {
  /* One deadline covers the whole body and the time left is worked out anew each round, so bytes
     trickling in cannot extend it. The monotonic clock keeps a change of the system time out of
     it. */
  const long long deadline = now_ms() + (long long)seconds * 1000;
  size_t got = 0;
  while (got < len) {
    struct pollfd pfd;
    const long long left = deadline - now_ms();
    ssize_t n;
    int r;
    if (left <= 0) return 1;
    pfd.fd = STDIN_FILENO;
    pfd.events = POLLIN;
    pfd.revents = 0;
    r = poll(&pfd, 1, (int)left);
    /* An interrupted call is repeated unless page_signal_pending reports a signal; then the read
       ends as failed. */
    if (r < 0 && errno == EINTR && !page_signal_pending()) continue;
    if (r < 0) return -1;
    if (r == 0) return 1;
    n = read(STDIN_FILENO, buf + got, len - got);
    if (n < 0 && errno == EINTR && !page_signal_pending()) continue;
    /* Zero means the input ended before len bytes came. */
    if (n <= 0) return -1;
    got += (size_t)n;
  }
  return 0;
}

/* Puts the body read here back on standard input, where getcgivars reads
 * it: a pipe holds a whole form body, so the write cannot wait. */
static int refeed(const char *buf, size_t len) {
  int fds[2];
  int ok;
  if (pipe(fds) != 0) return -1;
  ok = write(fds[1], buf, len) == (ssize_t)len;
  /* With the write end closed, a reader of standard input meets the end of input after the body
     instead of waiting for more. */
  if (close(fds[1]) != 0) ok = 0;
  if (ok && dup2(fds[0], STDIN_FILENO) < 0) ok = 0;
  close(fds[0]);
  return ok ? 0 : -1;
}

int request_check(const RequestRules *rules) {
  static char body[REQUEST_FORM_MAX + 1];
  const char *host = getenv("HTTP_HOST");
  const char *method = getenv("REQUEST_METHOD");
  const char *type, *length, *origin, *referer;
  unsigned long len;
  int multipart, r;

  if (!request_host_ok(host)) {
    request_refuse("421 Misdirected Request", NULL, "This device answers only to its address.");
    return -1;
  }
  if (method != NULL && (strcmp(method, "GET") == 0 || strcmp(method, "HEAD") == 0)) return 0;
  if (method == NULL || strcmp(method, "POST") != 0) {
    request_refuse("405 Method Not Allowed", "Allow: GET, HEAD, POST", "This page takes GET and POST only.");
    return -1;
  }
  /* A form sent from a page of another site (cross-site request, or a name
   * rebound to this address) is refused; clients that send neither header
   * are not browsers acting for someone else. */
  origin = getenv("HTTP_ORIGIN");
  referer = getenv("HTTP_REFERER");
  /* Referer counts only when Origin is absent. "Origin: null" has no http scheme and is refused. */
  if ((origin != NULL && !same_origin(origin, host, 0)) ||
      (origin == NULL && referer != NULL && !same_origin(referer, host, 1))) {
    request_refuse("403 Forbidden", NULL, "A form of another site was refused.");
    return -1;
  }
  type = getenv("CONTENT_TYPE");
  multipart = rules->uploads && request_type_is(type, "multipart/form-data");
  if (!multipart && !request_type_is(type, "application/x-www-form-urlencoded")) {
    request_refuse("415 Unsupported Media Type", NULL, "This page takes a form only.");
    return -1;
  }
  length = getenv("CONTENT_LENGTH");
  if (length == NULL || length[0] == '\0') {
    request_refuse("411 Length Required", NULL, "The form's length is missing.");
    return -1;
  }
  if (!all_digits(length, 12)) {
    request_refuse("400 Bad Request", NULL, "The form's length is not a number.");
    return -1;
  }
  /* Where twelve digits overflow unsigned long, strtoul returns ULONG_MAX, which the form limit
     below still refuses. */
  len = strtoul(length, NULL, 10);
  if (multipart) {
    if (rules->upload_max != 0 && len > rules->upload_max) {
      request_refuse("413 Content Too Large", "Connection: close", "The file is larger than this page takes.");
      return -1;
    }
    return 0; /* the page reads the upload as a stream */
  }
  /* The smaller limit wins, which keeps len within body: form_max 1024 refuses 2000 bytes, while 0
     or 9000 gives REQUEST_FORM_MAX. */
  if (len > (rules->form_max != 0 && rules->form_max < REQUEST_FORM_MAX ? rules->form_max : REQUEST_FORM_MAX)) {
    request_refuse("413 Content Too Large", "Connection: close", "The form is longer than this page takes.");
    return -1;
  }
  if (len == 0) {
    request_refuse("400 Bad Request", NULL, "The form is empty.");
    return -1;
  }
  r = read_body(body, len, time_limit());
  if (r > 0) {
    request_refuse("408 Request Timeout", "Connection: close", "The form did not arrive in time.");
    return -1;
  }
  if (r < 0) {
    request_refuse("400 Bad Request", NULL, "The form ended before its length.");
    return -1;
  }
  if (refeed(body, len) != 0) {
    request_refuse("500 Internal Server Error", NULL, "The page cannot hold the form.");
    return -1;
  }
  return 0;
}
