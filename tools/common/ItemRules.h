/* The items' names and kinds, shared by omcfg and the pages, and the rules
 * a value must follow before the restore and settings pages store it (and
 * omcfg set, for a typed value).
 * Plain C, for the pages; values are the item's bytes as the image holds
 * them (packed IPv4 little-endian, texts zero-terminated or filling the
 * item, erased flash 0xFF). */
#ifndef OM_ITEM_RULES_H
#define OM_ITEM_RULES_H

#include <stddef.h>
#include <stdint.h>

#include <OmCgi.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum ItemKind { ITEM_NUMBER, ITEM_IPV4, ITEM_MAC, ITEM_TEXT, ITEM_RAW } ItemKind;

/* What is wrong with a value; ITEM_OK for none. */
typedef enum ItemProblem {
  ITEM_OK = 0,
  ITEM_BAD_TEXT,      /* neither printable text nor erased */
  ITEM_BAD_FLAG,      /* an on/off item other than 0, 1 or erased */
  ITEM_BAD_MASK,      /* not 1 to 30 leading one bits */
  ITEM_NOT_HOST,      /* not a usable host address of its network */
  ITEM_OTHER_NETWORK, /* a range that spans two networks */
  ITEM_BAD_RANGE,     /* a range whose end comes before its start */
  ITEM_NO_LOGIN,      /* leaves no administrator login */
  ITEM_OTHER_MODEL,   /* made for another model than this device */
  ITEM_PROBLEM_COUNT
} ItemProblem;

ItemKind item_kind(int id);
/* "CFG_..." */
const char *item_name(int id);
/* A short English reason, for the tools. */
const char *item_problem_text(ItemProblem problem);

/* The value as omcfg shows it: numbers in decimal, addresses dotted, the
 * MAC address as xx:xx:xx:xx:xx:xx, raw bytes in hex, texts escaped so
 * that they hold printable ASCII only ("\\\\" for a backslash, "\\xHH"
 * for any other byte). Cut to fit out (size > 0). */
void item_format(int id, const unsigned char *bytes, char *out, size_t size);
/* The escaped form of len bytes into out (size > 0, cut to fit); its
 * length. */
size_t text_escape(const unsigned char *bytes, size_t len, char *out, size_t size);

/* 1 for a subnet mask of 1 to 30 leading one bits, else 0. */
int ipv4_mask_ok(uint32_t mask);
/* 1 when addr can be a device's own address in a network with this mask:
 * not 0.x, loopback, multicast or reserved, and neither the network's nor
 * its broadcast address. */
int ipv4_host_ok(uint32_t addr, uint32_t mask);

/* The rules one item's value follows by itself: texts printable or erased,
 * flags 0, 1 or erased, masks. */
ItemProblem item_value_problem(int id, const unsigned char *bytes);

/* Every rule over a whole image: each item by itself, then the items that
 * belong together (address and mask; the DHCP server's range;
 * the administrator's login) and, when stored is not NULL, the model
 * items against those of the device's stored image. problems[id] gets
 * each item's problem; the count of items with one. */
int image_problems(const unsigned char *image, const unsigned char *stored,
                   unsigned char problems[OM_CFG_ITEM_COUNT]);

#ifdef __cplusplus
}
#endif

#endif
