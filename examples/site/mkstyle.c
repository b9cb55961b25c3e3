/* Writes the site's stylesheet: a template whose keywords are replaced
 * with the library's exported colours and sizes.
 *
 *   mkstyle TEMPLATE OUTPUT
 *
 * TEMPLATE is given relative to the working directory, so that host
 * builds read it where it is rather than under a sandbox root. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <OmCgi.h>

static int add(OmNode **list, const char *key, const char *value) {
  OmNode *node = AddNode();
  if (node == NULL) return -1;
  node->key = malloc(strlen(key) + 1);
  node->value = malloc(strlen(value) + 1);
  node->next = *list;
  *list = node;
  if (node->key == NULL || node->value == NULL) return -1;
  strcpy(node->key, key);
  strcpy(node->value, value);
  return 0;
}

static int add_number(OmNode **list, const char *key, unsigned value) {
  char text[16];
  snprintf(text, sizeof text, "%u", value);
  return add(list, key, text);
}

int main(int argc, char **argv) {
  OmNode *list = NULL;
  int rc = 0;
  if (argc == 2 && strcmp(argv[1], "--help") == 0) {
    printf("usage: mkstyle TEMPLATE OUTPUT\n\nWrites TEMPLATE to OUTPUT with the keywords of the exported colours and\n"
           "sizes (BORDER_COLOR ... GRADIENT_END, TOP_HEIGHT, FOOT_HEIGHT) filled in.\n");
    return 0;
  }
  if (argc != 3) {
    fprintf(stderr, "usage: mkstyle TEMPLATE OUTPUT\n");
    return 2;
  }
  rc |= add(&list, "BORDER_COLOR", BORDER_COLOR);
  rc |= add(&list, "BAR_BG", BAR_BG);
  rc |= add(&list, "MENU_BG", MENU_BG);
  rc |= add(&list, "FORM_BG", FORM_BG);
  rc |= add(&list, "FORM_BG2", FORM_BG2);
  rc |= add(&list, "CCTITLE_BG", CCTITLE_BG);
  rc |= add(&list, "CCLIST_BG", CCLIST_BG);
  rc |= add(&list, "FOOTBAR_BG", FOOTBAR_BG);
  rc |= add(&list, "GRADIENT_START", GRADIENT_START);
  rc |= add(&list, "GRADIENT_END", GRADIENT_END);
  rc |= add_number(&list, "TOP_HEIGHT", TOP_HEIGHT);
  rc |= add_number(&list, "FOOT_HEIGHT", FOOT_HEIGHT);
  if (rc != 0 || freopen(argv[2], "w", stdout) == NULL) {
    perror("mkstyle");
    OmDeleteNode(list);
    return 1;
  }
  rc = OmLoadFileAndReplace(list, argv[1]);
  OmDeleteNode(list);
  if (fclose(stdout) != 0) rc = -1;
  return rc == 0 ? 0 : 1;
}
