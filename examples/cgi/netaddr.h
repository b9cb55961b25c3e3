/* IPv4 addresses as the pages show and accept them, and as the
 * configuration stores them (packed: first octet most significant,
 * little-endian in the item). */
#ifndef SITE_NETADDR_H
#define SITE_NETADDR_H

#include <stddef.h>
#include <stdint.h>

#include <OmCgi.h>

#include "ItemRules.h"

/* Strict dotted form: four decimal numbers 0..255 of 1 to 3 digits,
 * nothing else. 0 and *out set, or -1. */
int ipv4_parse(const char *text, uint32_t *out);
/* "a.b.c.d" into out (at least 16 bytes). */
void ipv4_format(uint32_t addr, char *out, size_t size);
/* ipv4_mask_ok and ipv4_host_ok are the item rules'. */

uint32_t cfg_get_ipv4(int item);
OmCfgValue cfg_ipv4_value(uint32_t addr);

#endif
