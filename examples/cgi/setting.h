/* One value of a key/value file of the device (om.conf, support.conf),
 * looked up without the reader's message for a missing key: the pages ask
 * for keys that a device may well not have. */
#ifndef SITE_SETTING_H
#define SITE_SETTING_H

#include <stddef.h>

#define SITE_SETTINGS "/etc/content/om.conf"
#define SITE_SUPPORT "/etc/content/support.conf"

/* The value of `key` in the file at `path` into out (size bytes, cut to
 * fit): 0, or -1 with out "" when the file or the key is missing. */
int setting_value(const char *path, const char *key, char *out, size_t size);

#endif
