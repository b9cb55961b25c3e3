/* The smallest CGI program: the cost of starting a process at all. */
#include <stdio.h>

int main(void) {
  fputs("Content-Type: text/plain\n\nhello\n", stdout);
  return 0;
}
