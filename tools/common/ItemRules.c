#include "ItemRules.h"

#include <stdio.h>
#include <string.h>

static const char *const kNames[OM_CFG_ITEM_COUNT] = {
#define OM_ITEM(name, offset, length, type) #name,
#include "config/CfgItems.def"
#undef OM_ITEM
};

static const char *const kProblemTexts[ITEM_PROBLEM_COUNT] = {
    "",
    "texts hold printable ASCII only",
    "an on/off item is 0, 1 or erased (255)",
    "not a subnet mask of 1 to 30 leading one bits",
    "not a usable host address of its network",
    "outside the network of the range's start",
    "the range ends before it starts",
    "no administrator login would be left",
    "made for another model",
};

static int is_packed_ipv4(int id) {
  switch (id) {
    case CFG_IP_ADDRESS: case CFG_SUBNET_MASK: case CFG_GATEWAY_IP: case CFG_DNS_IP:
    case CFG_DHCP_START_IP: case CFG_DHCP_END_IP: case CFG_DHCP_MASK:
    case CFG_DHCP_GATEWAY_IP: case CFG_DHCP_DNS_IP: case CFG_ITEM_46: case CFG_ITEM_47:
    case CFG_SYSLOG_DES_IP:
      return 1;
    default:
      return 0;
  }
}

/* On/off items are named so. */
static int is_flag(int id) {
  const char *name = kNames[id];
  const size_t n = strlen(name);
  return cfg_info_table[id].length == 1 &&
         ((n > 6 && strcmp(name + n - 6, "_ONOFF") == 0) || (n > 7 && strcmp(name + n - 7, "_ENABLE") == 0));
}

static int width(int type) { return type <= 1 ? 1 : type <= 3 ? 2 : 4; }

static uint32_t load(const unsigned char *b, int n) {
  uint32_t v = 0;
  int i;
  for (i = n - 1; i >= 0; --i) v = v << 8 | b[i];
  return v;
}

ItemKind item_kind(int id) {
  const int type = cfg_info_table[id].type;
  if (id == CFG_NET_MAC) return ITEM_MAC;
  if (is_packed_ipv4(id)) return ITEM_IPV4;
  if (type <= 5) return ITEM_NUMBER;
  if (type == 6) return ITEM_RAW;
  return ITEM_TEXT;
}

const char *item_name(int id) { return kNames[id]; }

const char *item_problem_text(ItemProblem problem) {
  return problem < ITEM_PROBLEM_COUNT ? kProblemTexts[problem] : "?";
}

static int printable(unsigned char c) { return c >= 0x20 && c < 0x7F; }

size_t text_escape(const unsigned char *bytes, size_t len, char *out, size_t size) {
  size_t i, n = 0;
  for (i = 0; i < len; ++i) {
    char piece[5];
    size_t k;
    if (bytes[i] == '\\') {
      strcpy(piece, "\\\\");
    } else if (printable(bytes[i])) {
      piece[0] = (char)bytes[i];
      piece[1] = '\0';
    } else {
      snprintf(piece, sizeof piece, "\\x%02x", bytes[i]);
    }
    k = strlen(piece);
    if (n + k >= size) break;
    memcpy(out + n, piece, k);
    n += k;
  }
  out[n] = '\0';
  return n;
}

static size_t text_length(int id, const unsigned char *bytes) {
  const size_t length = (size_t)cfg_info_table[id].length;
  size_t n = 0;
  while (n < length && bytes[n] != 0) ++n;
  return n;
}

void item_format(int id, const unsigned char *b, char *out, size_t size) {
  const OmCfgInfo *e = &cfg_info_table[id];
  uint32_t v;
  int i;
  size_t n;
  switch (item_kind(id)) {
    case ITEM_NUMBER:
      snprintf(out, size, "%lu", (unsigned long)load(b, width(e->type)));
      return;
    case ITEM_IPV4:
      v = load(b, 4);
      snprintf(out, size, "%u.%u.%u.%u", (unsigned)(v >> 24), (unsigned)(v >> 16 & 255u), (unsigned)(v >> 8 & 255u),
               (unsigned)(v & 255u));
      return;
    case ITEM_MAC:
      snprintf(out, size, "%02x:%02x:%02x:%02x:%02x:%02x", b[0], b[1], b[2], b[3], b[4], b[5]);
      return;
    case ITEM_TEXT:
      text_escape(b, text_length(id, b), out, size);
      return;
    case ITEM_RAW:
      out[0] = '\0';
      for (i = 0, n = 0; i < e->length && n + 3 <= size; ++i, n += 2) snprintf(out + n, 3, "%02x", b[i]);
      return;
  }
  out[0] = '\0';
}

int ipv4_mask_ok(uint32_t mask) {
  const uint32_t inverted = ~mask;
  if (mask == 0 || (inverted & (inverted + 1)) != 0) return 0; /* ones, then zeros */
  return inverted >= 3; /* at most 30 one bits: room for two hosts */
}

int ipv4_host_ok(uint32_t addr, uint32_t mask) {
  const unsigned first = (unsigned)(addr >> 24);
  const uint32_t host = addr & ~mask;
  if (first == 0 || first == 127 || first >= 224) return 0;
  return host != 0 && host != ~mask;
}

static int erased(const unsigned char *b, size_t n) {
  size_t i;
  for (i = 0; i < n; ++i)
    if (b[i] != 0xFF) return 0;
  return 1;
}

ItemProblem item_value_problem(int id, const unsigned char *b) {
  const size_t length = (size_t)cfg_info_table[id].length;
  size_t i, n;
  if (item_kind(id) == ITEM_TEXT) {
    if (erased(b, length)) return ITEM_OK;
    n = text_length(id, b);
    for (i = 0; i < n; ++i)
      if (!printable(b[i])) return ITEM_BAD_TEXT;
    return ITEM_OK;
  }
  /* A flag the factory reset leaves alone may still be erased. */
  if (is_flag(id)) return b[0] <= 1 || b[0] == 0xFF ? ITEM_OK : ITEM_BAD_FLAG;
  if ((id == CFG_SUBNET_MASK || id == CFG_DHCP_MASK) && !ipv4_mask_ok(load(b, 4))) return ITEM_BAD_MASK;
  return ITEM_OK;
}

static const unsigned char *at(const unsigned char *image, int id) { return image + cfg_info_table[id].offset; }
static uint32_t ipv4_at(const unsigned char *image, int id) { return load(at(image, id), 4); }

static void mark(unsigned char *problems, int id, ItemProblem problem) {
  if (problems[id] == ITEM_OK) problems[id] = (unsigned char)problem;
}

/* An address that is unset (0.0.0.0) or one host's (unicast). */
static void unicast_or_unset(const unsigned char *image, unsigned char *problems, int id) {
  const uint32_t a = ipv4_at(image, id);
  const unsigned first = (unsigned)(a >> 24);
  if (a != 0 && (first == 0 || first == 127 || first >= 224)) mark(problems, id, ITEM_NOT_HOST);
}

/* The checks the settings page makes: the address a host of its network.
 * A gateway elsewhere is stored there with a warning, so it is taken
 * here too; a range of the DHCP server lies in one network. */
static void network_rules(const unsigned char *image, unsigned char *problems) {
  static const int kUnicast[] = {CFG_GATEWAY_IP, CFG_DNS_IP, CFG_DHCP_START_IP, CFG_DHCP_END_IP,
                                 CFG_DHCP_GATEWAY_IP, CFG_DHCP_DNS_IP};
  const uint32_t ip = ipv4_at(image, CFG_IP_ADDRESS), mask = ipv4_at(image, CFG_SUBNET_MASK);
  const uint32_t dmask = ipv4_at(image, CFG_DHCP_MASK);
  const uint32_t start = ipv4_at(image, CFG_DHCP_START_IP), end = ipv4_at(image, CFG_DHCP_END_IP);
  size_t i;
  if (ipv4_mask_ok(mask) && !ipv4_host_ok(ip, mask)) mark(problems, CFG_IP_ADDRESS, ITEM_NOT_HOST);
  for (i = 0; i < sizeof kUnicast / sizeof kUnicast[0]; ++i) unicast_or_unset(image, problems, kUnicast[i]);
  if (start != 0 && end != 0 && ipv4_mask_ok(dmask)) {
    if ((start & dmask) != (end & dmask)) mark(problems, CFG_DHCP_END_IP, ITEM_OTHER_NETWORK);
    else if (end < start) mark(problems, CFG_DHCP_END_IP, ITEM_BAD_RANGE);
  }
}

/* The administrator logs in with a name and a password: a name of
 * printable text, a password of printable text (erased flash is none). */
static void login_rules(const unsigned char *image, unsigned char *problems) {
  static const int kItems[] = {CFG_WEB_ADMIN_ID, CFG_WEB_ADMIN_PASSWORD};
  size_t i;
  for (i = 0; i < sizeof kItems / sizeof kItems[0]; ++i) {
    const int id = kItems[i];
    const unsigned char *b = at(image, id);
    if (item_value_problem(id, b) != ITEM_OK || erased(b, (size_t)cfg_info_table[id].length) ||
        (id == CFG_WEB_ADMIN_ID && b[0] == 0))
      problems[id] = ITEM_NO_LOGIN;
  }
}

static void model_rules(const unsigned char *image, const unsigned char *stored, unsigned char *problems) {
  static const int kItems[] = {CFG_MODEL, CFG_CMODEL};
  size_t i;
  for (i = 0; i < sizeof kItems / sizeof kItems[0]; ++i) {
    const int id = kItems[i];
    const size_t n = text_length(id, at(stored, id));
    if (text_length(id, at(image, id)) != n || memcmp(at(image, id), at(stored, id), n) != 0)
      problems[id] = ITEM_OTHER_MODEL;
  }
}

int image_problems(const unsigned char *image, const unsigned char *stored, unsigned char problems[OM_CFG_ITEM_COUNT]) {
  int id, count = 0;
  for (id = 0; id < OM_CFG_ITEM_COUNT; ++id) problems[id] = (unsigned char)item_value_problem(id, at(image, id));
  network_rules(image, problems);
  login_rules(image, problems);
  if (stored != NULL) model_rules(image, stored, problems);
  for (id = 0; id < OM_CFG_ITEM_COUNT; ++id) count += problems[id] != ITEM_OK;
  return count;
}
