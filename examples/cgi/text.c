#include "text.h"

#include <stdio.h>
#include <string.h>

size_t html_escape(const char *in, char *out, size_t size) {
  size_t n = 0;
  if (size == 0) return 0;
  for (; *in != '\0'; ++in) {
    const unsigned char c = (unsigned char)*in;
    char entity[8];
    const char *piece = entity;
    size_t len;
    switch (c) {
      case '&': piece = "&amp;"; break;
      case '<': piece = "&lt;"; break;
      case '>': piece = "&gt;"; break;
      case '"': piece = "&quot;"; break;
      case '\'': piece = "&#39;"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          snprintf(entity, sizeof entity, "&#%u;", (unsigned)c);
        } else {
          entity[0] = (char)c;
          entity[1] = '\0';
        }
    }
    len = strlen(piece);
    if (n + len >= size) break;
    memcpy(out + n, piece, len);
    n += len;
  }
  out[n] = '\0';
  return n;
}

/* Both texts are compared over the whole width of the largest item (256
 * bytes), so neither the position of the first difference nor the length
 * of either text shows in the time taken. */
int secret_equal(const char *typed, const unsigned char *stored, size_t stored_len) {
  enum { WIDTH = 257 };
  unsigned char a[WIDTH], b[WIDTH];
  unsigned diff = 0;
  unsigned char live = 0xFF;
  size_t i, typed_len = strlen(typed);
  memset(a, 0, sizeof a);
  memset(b, 0, sizeof b);
  if (typed_len >= WIDTH) {
    diff = 1;
    typed_len = WIDTH - 1;
  }
  if (stored_len >= WIDTH) stored_len = WIDTH - 1;
  memcpy(a, typed, typed_len);
  /* Bytes after the stored text's terminator are masked, not skipped. */
  for (i = 0; i < stored_len; ++i) {
    live &= (unsigned char)(0u - (unsigned)(stored[i] != 0));
    b[i] = (unsigned char)(stored[i] & live);
  }
  for (i = 0; i < WIDTH; ++i) diff |= (unsigned)(a[i] ^ b[i]);
  return diff == 0;
}

int plain_text_ok(const char *text, size_t min, size_t max) {
  const size_t len = strlen(text);
  size_t i;
  if (len < min || len > max) return 0;
  for (i = 0; i < len; ++i) {
    const unsigned char c = (unsigned char)text[i];
    if (c < 0x20 || c > 0x7E) return 0;
  }
  if (len > 0 && (text[0] == ' ' || text[len - 1] == ' ')) return 0;
  return 1;
}
