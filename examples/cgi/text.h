/* Text helpers of the sample pages: HTML escaping and credential checks. */
#ifndef SITE_TEXT_H
#define SITE_TEXT_H

#include <stddef.h>

/* Writes `in` to `out` (size bytes, always terminated) with & < > " ' and
 * every control character replaced by an entity, so that the result is
 * safe inside HTML text and attributes and holds no line end (keyword
 * tables are line based). Cuts before an entity that does not fit.
 * Returns the length written. */
size_t html_escape(const char *in, char *out, size_t size);

/* 1 when the typed text equals the stored item bytes (a text of at most
 * `stored_len` bytes, zero-padded or filling the item), else 0. The time
 * taken depends on neither text. */
int secret_equal(const char *typed, const unsigned char *stored, size_t stored_len);

/* 1 when every byte of `text` is printable ASCII (0x20 to 0x7E) and its
 * length is min..max, without a leading or trailing blank; else 0. */
int plain_text_ok(const char *text, size_t min, size_t max);

#endif
