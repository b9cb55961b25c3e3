/* IPv4 addresses as the pages show and accept them, and as the
 * configuration stores them (packed: first octet most significant,
 * little-endian in the item). */
#ifndef SITE_NETADDR_H
#define SITE_NETADDR_H

#include <stddef.h>
#include <stdint.h>

#include <OmCgi.h>

/* Strict dotted form: four decimal numbers 0..255 of 1 to 3 digits,
 * nothing else. 0 and *out set, or -1. */
int ipv4_parse(const char *text, uint32_t *out);
/* "a.b.c.d" into out (at least 16 bytes). */
void ipv4_format(uint32_t addr, char *out, size_t size);
/* 1 for a subnet mask of 1 to 30 leading one bits, else 0. */
int ipv4_mask_ok(uint32_t mask);
/* 1 when addr can be a device's own address in a network with this mask:
 * not 0.x, loopback, multicast or reserved, and neither the network's nor
 * its broadcast address. */
int ipv4_host_ok(uint32_t addr, uint32_t mask);

uint32_t cfg_get_ipv4(int item);
OmCfgValue cfg_ipv4_value(uint32_t addr);

#endif
