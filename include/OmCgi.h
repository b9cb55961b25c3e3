/*
 * OmCgi.h - the exported interface of libOmCgi, the support library of the
 * device's CGI pages and daemons.
 *
 * Plain C (C99 and C++), organised by subsystem:
 *   1. configuration store      2. flash storage
 *   3. web request support      4. web sessions
 *   5. shared presentation state  6. device identity and board I/O
 *
 * Results are small integers with fixed meanings per family; nothing
 * throws. Heap blocks returned to the caller (CGI variable arrays,
 * key/value lists) are malloc()ed and freed by the caller.
 */
#ifndef OMCGI_H
#define OMCGI_H

#include <stddef.h>
#include <stdint.h>
#include <mtd/mtd-user.h>

#if defined(__GNUC__)
#define OMCGI_API __attribute__((visibility("default")))
#define OMCGI_PRINTF(f, a) __attribute__((format(printf, f, a)))
#else
#define OMCGI_API
#define OMCGI_PRINTF(f, a)
#endif

#if defined(__cplusplus)
#define OMCGI_STATIC_ASSERT(c, m) static_assert(c, m)
#else
#define OMCGI_STATIC_ASSERT(c, m) _Static_assert(c, m)
#endif
#if defined(__STDC_VERSION__) && __STDC_VERSION__ < 201112L && !defined(__cplusplus)
/* C99 has no _Static_assert keyword; GCC and Clang accept it as an extension. */
#undef OMCGI_STATIC_ASSERT
#define OMCGI_STATIC_ASSERT(c, m) __extension__ _Static_assert(c, m)
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ======================================================================
 * 1. Configuration store
 * ====================================================================== */

/* Item ids: index into cfg_info_table and the first argument of
 * OmSysGetCfg / OmSysSetCfg. */
enum OmCfgItemId {
  CFG_ITEM_0 = 0,
  CFG_MANUFACT_FLAG = 1,
  CFG_WEB_DOWNLOAD_PASSWORD = 2,
  CFG_WEB_TRAINER_PASSWORD = 3,
  CFG_WEB_ADMIN_PASSWORD = 4,
  CFG_WEB_SUPERIOR_PASSWORD = 5,
  CFG_LOGINMODE = 6,
  CFG_OSD_IP_DISPLAY_CTL = 7,
  CFG_GATEKEEPER = 8,
  CFG_ITEM_9 = 9,
  CFG_UNI_LOGINCODE = 10,
  CFG_IDLE_TIME = 11,
  CFG_KESTA_VIA_KESTA_ONOFF = 12,
  CFG_EDID_SUPPORT = 13,
  CFG_RESOLUTION = 14,
  CFG_OUTPUT = 15,
  CFG_COLOR_DEPTH = 16,
  CFG_REFRESH_RATE = 17,
  CFG_ITEM_18 = 18,
  CFG_NET_MAC = 19,
  CFG_IP_ADDRESS = 20,
  CFG_SUBNET_MASK = 21,
  CFG_GATEWAY_IP = 22,
  CFG_DNS_IP = 23,
  CFG_DHCP_ENABLE = 24,
  CFG_DHCP_START_IP = 25,
  CFG_DHCP_END_IP = 26,
  CFG_DHCP_MASK = 27,
  CFG_DHCP_GATEWAY_IP = 28,
  CFG_DHCP_DNS_IP = 29,
  CFG_IP_TYPE = 30,
  CFG_ITEM_31 = 31,
  CFG_ITEM_32 = 32,
  CFG_ITEM_33 = 33,
  CFG_WL_MODE = 34,
  CFG_CHANNEL = 35,
  CFG_WL_REGION = 36,
  CFG_ENCRYPT_MODE = 37,
  CFG_ITEM_38 = 38,
  CFG_ITEM_39 = 39,
  CFG_ITEM_40 = 40,
  CFG_ESSID = 41,
  CFG_ITEM_42 = 42,
  CFG_ITEM_43 = 43,
  CFG_ITEM_44 = 44,
  CFG_ITEM_45 = 45,
  CFG_ITEM_46 = 46,
  CFG_ITEM_47 = 47,
  CFG_ITEM_48 = 48,
  CFG_ITEM_49 = 49,
  CFG_ITEM_50 = 50,
  CFG_ITEM_51 = 51,
  CFG_ITEM_52 = 52,
  CFG_BANDWIDTH = 53,
  CFG_ITEM_54 = 54,
  CFG_MODEL = 55,
  CFG_CMODEL = 56,
  CFG_DEVICE_NAME = 57,
  CFG_ITEM_58 = 58,
  CFG_ITEM_59 = 59,
  CFG_ITEM_60 = 60,
  CFG_SORT_TYPE = 61,
  CFG_AUTORUN = 62,
  CFG_REPEAT = 63,
  CFG_OGUIDE = 64,
  CFG_INTERVAL_TIME = 65,
  CFG_LANG = 66,
  CFG_PtG_VIEW_MODE = 67,
  CFG_PtG_PHOTO_SCALE = 68,
  CFG_PtG_VIDEO_SCALE = 69,
  CFG_ITEM_70 = 70,
  CFG_ITEM_71 = 71,
  CFG_ITEM_72 = 72,
  CFG_ITEM_73 = 73,
  CFG_ITEM_74 = 74,
  CFG_ITEM_75 = 75,
  CFG_ITEM_76 = 76,
  CFG_PJLINKPASSWD_ONOFF = 77,
  CFG_PJLINKPASSWD = 78,
  CFG_PJTR_MODEL = 79,
  CFG_PJTR_NAME = 80,
  CFG_PJTR_LOCATION = 81,
  CFG_PJTR_CONTACT = 82,
  CFG_EMAIL_TO = 83,
  CFG_EMAIL_CC = 84,
  CFG_EMAIL_FROM = 85,
  CFG_EMAIL_SUBJECT = 86,
  CFG_SMTP_SERVER = 87,
  CFG_SMTP_ID = 88,
  CFG_SMTP_PASSWORD = 89,
  CFG_EMAIL_ONOFF = 90,
  CFG_CASE_BULB_DEAD = 91,
  CFG_CASE_BULB_TIMEOUT = 92,
  CFG_CASE_OVERHEAT = 93,
  CFG_CASE_ERR_SENSOR = 94,
  CFG_CASE_ERR_SYSFAN = 95,
  CFG_CASE_ERR_LAMPFAN = 96,
  CFG_CASE_ERR_BALLASTFAN = 97,
  CFG_CASE_ERR_OPTICALFAN = 98,
  CFG_CASE_ERR_FANLOCK = 99,
  CFG_CASE_ERR_LAMPFAIL = 100,
  CFG_WEB_LANGUAGE = 101,
  CFG_WEB_DOWNLOAD_ID = 102,
  CFG_WEB_TRAINER_ID = 103,
  CFG_WEB_ADMIN_ID = 104,
  CFG_SCR_SAV_INTERVAL = 105,
  CFG_SCR_SAV_ONOFF = 106,
  CFG_SYSLOG_ONOFF = 107,
  CFG_SYSLOG_ACCESS_ONOFF = 108,
  CFG_SYSLOG_ERROR_ONOFF = 109,
  CFG_SYSLOG_DES_IP = 110,
  CFG_OSD_IP_ONOFF = 111,
  CFG_OSD_SSID_ONOFF = 112,
  CFG_WEB_DIRECT2DOWNLOAD_ONOFF = 113,
  CFG_OSD_USERNAME_ONOFF = 114,
  CFG_ITEM_115 = 115,
  CFG_OSD_INFORMATION_ONOFF = 116,
  CFG_SNMP_SYSCONTACT = 117,
  CFG_SNMP_SYSNAME = 118,
  CFG_SNMP_SYSLOCATION = 119,
  CFG_SNMP_GENERALASSETTAG = 120,
  CFG_SNMP_GENERALSERVICEPERSON = 121,
  CFG_SNMP_RWCOMMUNITY = 122,
  CFG_APCLIENT_ONOFF = 123,
  CFG_APCLIENT_ESSID = 124,
  CFG_APCLIENT_IBSSID = 125,
  CFG_APCLIENT_ENCRYPT_MODE = 126,
  CFG_APCLIENT_ENCRYPT_KEY = 127,
  CFG_CRESTRON_CTRLSYS_IP = 128,
  CFG_CRESTRON_CTRLSYS_ID = 129,
  CFG_CRESTRON_CTRLSYS_PORT = 130,
  CFG_CRESTRON_USER_PASSWD_ONOFF = 131,
  CFG_CRESTRON_ADMIN_PASSWD_ONOFF = 132,
  CFG_CRESTRON_USER_PASSWD = 133,
  CFG_CRESTRON_ADMIN_PASSWD = 134,
  CFG_CRESTRON_SOURCENAME_01 = 135,
  CFG_CRESTRON_SOURCENAME_02 = 136,
  CFG_CRESTRON_SOURCENAME_03 = 137,
  CFG_CRESTRON_SOURCENAME_04 = 138,
  CFG_CRESTRON_SOURCENAME_05 = 139,
  CFG_CRESTRON_SOURCENAME_06 = 140,
  CFG_CRESTRON_SOURCENAME_07 = 141,
  CFG_CRESTRON_SOURCENAME_08 = 142,
  CFG_CRESTRON_SOURCENAME_09 = 143,
  CFG_CRESTRON_SOURCENAME_10 = 144,
  CFG_CRESTRON_SOURCENAME_11 = 145,
  CFG_CRESTRON_SOURCENAME_12 = 146,
  CFG_CRESTRON_SOURCENAME_13 = 147,
  CFG_CRESTRON_SOURCENAME_14 = 148,
  CFG_CRESTRON_SOURCENAME_15 = 149,
  CFG_ITEM_150 = 150,
  CFG_ITEM_151 = 151,
  CFG_ITEM_152 = 152,
  CFG_ITEM_153 = 153,
  CFG_ITEM_154 = 154,
  CFG_SLIDES_ENABLE = 155,
  CFG_SLIDES_PROTECT = 156,
  CFG_SLIDES_SECOND = 157,
  CFG_SLIDES_PASSWORD = 158,
  CFG_SLIDES_CODE = 159,
  CFG_ITEM_160 = 160,
  CFG_ITEM_161 = 161,
  CFG_CALBX0 = 162,
  CFG_CALBY0 = 163,
  CFG_CALBX1 = 164,
  CFG_CALBY1 = 165,
  CFG_OSD_FONT_SIZE = 166,
  CFG_NCC_CONTROL = 167,
  CFG_SNMP_ONOFF = 168,
  CFG_CRESTRON_POWER_TIMEOUT = 169,
  CFG_CRESTRON_CTRLSYS_HOST = 170,
  CFG_CRESTRON_CTRLDEV_HOST = 171,
  CFG_DOMAIN_NAME = 172,
  CFG_UNDER_SCAN = 173,
  CFG_FTPSERVER_URL = 174,
  CFG_FTPSERVER_PORT = 175,
  CFG_FTPCLIENT_ACCOUNT = 176,
  CFG_FTPCLIENT_PASSWORD = 177,
  CFG_SNMPTRAPHOST = 178,
  CFG_OSD_IMAGE_OPTION = 179,
  CFG_CRESTRON_AUTOMATIC_POWER = 180,
  CFG_SYSLOG_ERROR_CODE = 181,
  CFG_SNMP_USER_NAME = 182,
  CFG_SNMP_AUTH_PASSWORD = 183,
  CFG_SNMP_PRIV_PASSWORD = 184,
  CFG_ITEM_185 = 185,
  CFG_PtG_VIDEO_PLAY_MODE = 186,
  CFG_PtG_MUSIC_PLAY_MODE = 187,
  CFG_UNDER_SCX0 = 188,
  CFG_UNDER_SCY0 = 189,
  CFG_UNDER_SCX1 = 190,
  CFG_UNDER_SCY1 = 191,
  CFG_ITEM_192 = 192,
  CFG_ITEM_193 = 193,
  CFG_ITEM_194 = 194,
  CFG_ITEM_195 = 195,
  CFG_OSD_OVERLAY = 196,
  CFG_ITEM_197 = 197,
  CFG_ITEM_198 = 198,
  CFG_ITEM_199 = 199,
  CFG_ITEM_200 = 200,
  OM_CFG_ITEM_COUNT = 201
};

/* One entry of the item table. */
typedef struct OmCfgInfo {
  int32_t offset; /* first byte of the item in gOmSysCfg */
  int32_t length; /* size in bytes, 1 to 256 */
  int32_t type;   /* 0,1: 8-bit; 2,3: 16-bit; 4,5: 32-bit (little-endian);
                     6: raw bytes; 7: text up to 64; 8: text up to 256 */
  int32_t id;     /* equal to the entry's index */
} OmCfgInfo;
OMCGI_STATIC_ASSERT(sizeof(OmCfgInfo) == 16, "OmCfgInfo is four 32-bit fields");

/* Field numbers of find_cfg_info. */
enum { OM_CFG_FIELD_OFFSET = 0, OM_CFG_FIELD_LENGTH = 1, OM_CFG_FIELD_TYPE = 2, OM_CFG_FIELD_ID = 3 };

/* The value of one item, passed and returned whole. */
typedef struct OmCfgValue {
  int32_t type;            /* item type after OmSysGetCfg, or -2 / -3 */
  unsigned char value[256]; /* number (little-endian), raw bytes or text */
} OmCfgValue;
OMCGI_STATIC_ASSERT(sizeof(OmCfgValue) == 260, "OmCfgValue is 260 bytes");
OMCGI_STATIC_ASSERT(offsetof(OmCfgValue, value) == 4, "value follows type");

#define OM_SYS_CFG_SIZE 8192

/* The process's configuration image, stored in flash byte for byte. */
OMCGI_API extern unsigned char gOmSysCfg[OM_SYS_CFG_SIZE];
OMCGI_API extern const OmCfgInfo cfg_info_table[OM_CFG_ITEM_COUNT];

/* A field (OM_CFG_FIELD_...) of the item's table entry; -1 for a bad id
 * or field number. */
OMCGI_API int find_cfg_info(int id, int field);
/* Writes one item: 0; -1 bad id; -2 bad type code. The record's type is
 * ignored; texts longer than the item are cut, not terminated. */
OMCGI_API int OmSysSetCfg(int id, OmCfgValue value);
/* Reads one item; type is the item's type code, -3 for a bad id, -2 for a
 * bad type code. Type-7 texts come back zero-filled to 64 bytes and type-8
 * texts to 256, so texts shorter than that are always terminated. */
OMCGI_API OmCfgValue OmSysGetCfg(int id);

/* @@CONFIG_DEFAULTS@@ (factory defaults, support file, refresh) */

/* ======================================================================
 * 2. Flash storage
 * ====================================================================== */

/* Partition indexes (MTD minor numbers, major 90). */
enum {
  OM_MTD_INDEX_CONFIG = 4,
  OM_MTD_INDEX_MIRROR = 6,
  OM_MTD_INDEX_LOADER = 8,
  OM_MTD_INDEX_OSD = 10
};

/* Geometry of the partition queried last, and the erase cursor. */
OMCGI_API extern struct mtd_info_user meminfo;
OMCGI_API extern struct erase_info_user einfo;
OMCGI_STATIC_ASSERT(sizeof(struct mtd_info_user) == 32, "mtd_info_user is 32 bytes");
OMCGI_STATIC_ASSERT(sizeof(struct erase_info_user) == 8, "erase_info_user is 8 bytes");
/* Size in bytes of the partition that OmOpenFlashFs opened last. */
OMCGI_API extern int flash_percentage;
/* The configuration image as last read from flash (0xFE behind it). */
OMCGI_API extern unsigned char flashcache[OM_SYS_CFG_SIZE];

/* Device-node paths (writable, exactly as long as their texts). */
OMCGI_API extern char sromfsdnd[14]; /* "/tmp/romfsdnd": streaming access */
OMCGI_API extern char scfgdnd[13];   /* "/tmp/scfgdnd": configuration, mirror, OSD */
OMCGI_API extern char lddnd[11];     /* "/tmp/lddnd": boot loader */
OMCGI_API extern char scfgdndf[14];  /* "/tmp/scfgdndf": configuration cache and save lock */

/* Streaming access to one partition: open, erase until 0, write, close. */
OMCGI_API int OmOpenFlashFs(int index);
OMCGI_API unsigned int OmEraseFlashFs(int fd);
OMCGI_API int OmWriteFlashFs(int fd, const void *data, unsigned int length);
OMCGI_API int OmWriteEofFlashFs(int fd, int offset, int value);
OMCGI_API int OmCloseFlashFs(int fd);
/* Offset of the first usable block at or after `offset`, or -1. */
OMCGI_API int OmNandSkipBadBlock(int fd, unsigned int offset);
/* The flash layer's log line on standard error:
 * "%5s[OmApi] H:M:SS.mmm <file,line>message\n" (UTC). */
OMCGI_API int dmsg_time(const char *file, int line, const char *level, const char *format, ...)
    OMCGI_PRINTF(4, 5);

/* Configuration persistence. OmSysCfgInit always returns 0; a caller that
 * must know whether the image was loaded calls OmSysCfgReadFlash. */
OMCGI_API int OmSysCfgInit(void);
OMCGI_API int OmSysCfgStore(void);
OMCGI_API int OmSysCfgReadFlash(void *buffer, int length);
OMCGI_API int OmSysCfgSave2Flash(const void *data, unsigned int length);
OMCGI_API int OmFsWrite2FlashPart(const void *data, unsigned int length);
OMCGI_API int OmSysMirSave2Flash(const void *data, unsigned int length);
OMCGI_API int OmSysMirReadFlash(void *buffer, int length);

/* @@FLASH_IMAGES@@ (boot loader and OSD images) */

/* ======================================================================
 * 3. Web request support
 * ====================================================================== */

/* One entry of a key/value list read from a KEY=VALUE text file. A list is
 * a pointer to its first entry (NULL when empty); entries read later stand
 * in front, so among equal keys the one read last is found first. */
typedef struct OmNode {
  char *key;           /* owned by the entry, never NULL once read */
  char *value;         /* owned by the entry, never NULL once read */
  struct OmNode *next; /* the entry read before this one */
} OmNode;

/* Reads the file into *list (new entries in front): 0, or -1 when the file
 * cannot be opened or an entry cannot be allocated. */
OMCGI_API int OmCreateNode(const char *path, OmNode **list);
/* A new entry with all fields NULL, or NULL when memory is exhausted. */
OMCGI_API OmNode *AddNode(void);
/* Frees every entry of the list. */
OMCGI_API void OmDeleteNode(OmNode *list);
/* The first entry whose key equals `key`, or NULL. */
OMCGI_API OmNode *OmSearchKeyword(OmNode *list, const char *key);
/* Copies the value of `key` into out (zero-filled first): 0 found, -1 not.
 * A value that does not fit leaves out all zero and still gives 0. */
OMCGI_API int OmGetConfigValue(const char *key, OmNode *list, char *out, unsigned int size);
/* The same for one key of a file, read afresh on every call. */
OMCGI_API int OmGetTableValue(const char *key, const char *path, char *out, unsigned int size);

/* @@WEB@@ */

/* ======================================================================
 * 4. Web sessions
 * ====================================================================== */

/* @@SESSION@@ */

/* ======================================================================
 * 5. Shared presentation state
 * ====================================================================== */

/* The supervisor value of the presentation record: read from the block
 * into zntinfo and returned; set in the block, returning zntinfo's copy. */
OMCGI_API int omget_wms_supervisor(void);
OMCGI_API int omset_wms_supervisor(int value);

/* @@SHM@@ */

/* ======================================================================
 * 6. Device identity and board I/O
 * ====================================================================== */

/* @@BOARD@@ */

#ifdef __cplusplus
}
#endif

#endif /* OMCGI_H */
