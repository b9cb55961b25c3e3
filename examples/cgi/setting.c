/*
 * Loads a key/value file into a list for one lookup, copies the value out and then frees the list.
 */
#include "setting.h"

#include <string.h>

#include <OmCgi.h>

int setting_value(const char *path, const char *key, char *out, size_t size) {
  OmNode *list = NULL, *node;
  int found = -1;
  out[0] = '\0';
  if (OmCreateNode(path, &list) == 0 && (node = OmSearchKeyword(list, key)) != NULL && node->value != NULL) {
    strncat(out, node->value, size - 1);
    found = 0;
  }
  OmDeleteNode(list);
  return found;
}
