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
 *
 * Standard output is a CGI program's page. Only these write to it:
 * getcgivars (an error page, then exit(1)), set_session ("Too many
 * user<br>"), the shared-state accessors and wrappers (the message of a
 * failed step), OmFsWriteOsdPartition and OmApiUploadOsd (progress and
 * error lines) and the template writers (the page). Diagnostics of the
 * others go to standard error; item access, the CGI decoding helpers and
 * the session id reader write nothing. Each function's manual page
 * (man 3 NAME; libOmCgi(3) for the whole) lists its lines and files.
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

/* The value of one item, passed and returned whole. Packed IPv4 items
 * (CFG_IP_ADDRESS and the other addresses) hold the address as a 32-bit
 * number with the first octet most significant, stored little-endian like
 * every number: 192.168.1.1 is 0xC0A80101, bytes 01 01 A8 C0 in value[]. */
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

/* --- Factory defaults --------------------------------------------------
 * The groups of a factory reset, the bits of `mask` (OR them together). A
 * group is reset when the mask holds its bit or a wider one: OM_RESET_ALL
 * selects every group but the MAC address, OM_RESET_ALL_BUT_MODEL every
 * group but the MAC address and the model string. */
#define OM_RESET_PORTS 0x04          /* port set */
#define OM_RESET_DISPLAY 0x08        /* display and login */
#define OM_RESET_NETWORK 0x10        /* network and wireless */
#define OM_RESET_WEB 0x20            /* web and system */
#define OM_RESET_ALL_BUT_MODEL 0x40  /* every group but the model string */
#define OM_RESET_ALL 0x80            /* every group and the model string */
#define OM_RESET_MAC 0x100           /* the MAC address; support-file reset only */

/* OmSysCfgSetDefault resets the item groups chosen by `mask` (OM_RESET_...)
 * to the built-in defaults below and stores the image:
 *   0x80 everything and the model string, 0x40 everything but the model
 *   string, 0x20 web and system, 0x10 network and wireless, 0x08 display
 *   and login, 0x04 port set; items 56, 11 and 0 are written on every call.
 * Result: OmSysCfgStore's (0 stored, negative not); -1 without writing or
 * storing anything when the stored image cannot be loaded. */
OMCGI_API int OmSysCfgSetDefault(int mask);

/* The defaults, read at each call. IPv4 defaults hold the octets in dotted
 * order; text defaults other than the three user names are assignable, so
 * a program may point one at another text before a reset. */
OMCGI_API extern const char *DEFAULT_MODEL;
OMCGI_API extern const char *DEFAULT_CMODEL;
OMCGI_API extern const char *DEFAULT_DOWNLOAD_PASSWORD;
OMCGI_API extern const char *DEFAULT_CONTROL_PASSWORD; /* build setting */
OMCGI_API extern const char *DEFAULT_ADMIN_PASSWORD;   /* build setting */
OMCGI_API extern const uint8_t DEFAULT_KESTA_VIA_KESTA_ONOFF;
OMCGI_API extern const char DEFAULT_WEB_DOWNLOAD_ID[16];
OMCGI_API extern const char DEFAULT_WEB_TRAINER_ID[16];
OMCGI_API extern const char DEFAULT_WEB_ADMIN_ID[16];
OMCGI_API extern const uint8_t DEFAULT_SCR_SAV_ONOFF;
OMCGI_API extern const uint16_t DEFAULT_SCR_SAV_INTERVAL;
OMCGI_API extern const uint8_t DEFAULT_SYSLOG_ONOFF;
OMCGI_API extern const uint8_t DEFAULT_SYSLOG_DES_IP[4];
OMCGI_API extern const uint8_t DEFAULT_SYSLOG_ACCESS_ONOFF;
OMCGI_API extern const uint8_t DEFAULT_SYSLOG_ERROR_ONOFF;
OMCGI_API extern const uint8_t DEFAULT_OSD_IP_ONOFF;
OMCGI_API extern const uint8_t DEFAULT_OSD_SSID_ONOFF;
OMCGI_API extern const uint8_t DEFAULT_WEB_DIRECT2DOWNLOAD_ONOFF;
OMCGI_API extern const uint8_t DEFAULT_OSD_USERNAME_ONOFF;
OMCGI_API extern const uint8_t DEFAULT_OSD_INFORMATION_ONOFF;
OMCGI_API extern const char *DEFAULT_PJTR_MODEL;
OMCGI_API extern const char *DEFAULT_PJTR_NAME;
OMCGI_API extern const char *DEFAULT_PJTR_LOCATION;
OMCGI_API extern const char *DEFAULT_PJTR_CONTACT;
OMCGI_API extern const char *DEFAULT_EMAIL_TO;
OMCGI_API extern const char *DEFAULT_EMAIL_CC;
OMCGI_API extern const char *DEFAULT_EMAIL_FROM;
OMCGI_API extern const char *DEFAULT_EMAIL_SUBJECT;
OMCGI_API extern const char *DEFAULT_SMTP_SERVER;
OMCGI_API extern const char *DEFAULT_SMTP_ID;
OMCGI_API extern const char *DEFAULT_SMTP_PASSWORD;
OMCGI_API extern const uint8_t DEFAULT_EMAIL_ONOFF;
OMCGI_API extern const uint8_t DEFAULT_CASE_BULB_DEAD;
OMCGI_API extern const uint8_t DEFAULT_CASE_BULB_TIMEOUT;
OMCGI_API extern const uint8_t DEFAULT_CASE_OVERHEAT;
OMCGI_API extern const uint8_t DEFAULT_CASE_ERR_SENSOR;
OMCGI_API extern const uint8_t DEFAULT_CASE_ERR_SYSFAN;
OMCGI_API extern const uint8_t DEFAULT_CASE_ERR_LAMPFAN;
OMCGI_API extern const uint8_t DEFAULT_CASE_ERR_BALLASTFAN;
OMCGI_API extern const uint8_t DEFAULT_CASE_ERR_OPTICALFAN;
OMCGI_API extern const uint8_t DEFAULT_CASE_ERR_FANLOCK;
OMCGI_API extern const uint8_t DEFAULT_CASE_ERR_LAMPFAIL;
OMCGI_API extern const uint8_t DEFAULT_WEB_LANGUAGE;
OMCGI_API extern const char *DEFAULT_SNMP_SYSCONTACT;
OMCGI_API extern const char *DEFAULT_SNMP_SYSNAME;
OMCGI_API extern const char *DEFAULT_SNMP_SYSLOCATION;
OMCGI_API extern const char *DEFAULT_SNMP_GENERALASSETTAG;
OMCGI_API extern const char *DEFAULT_SNMP_GENERALSERVICEPERSON;
OMCGI_API extern const char *DEFAULT_SNMP_RWCOMMUNITY;
OMCGI_API extern const char *DEFAULT_CRESTRON_CTRLSYS_IP;
OMCGI_API extern const uint16_t DEFAULT_CRESTRON_CTRLSYS_ID;
OMCGI_API extern const uint16_t DEFAULT_CRESTRON_CTRLSYS_PORT;
OMCGI_API extern const uint8_t DEFAULT_CRESTRON_USER_PASSWD_ONOFF;
OMCGI_API extern const uint8_t DEFAULT_CRESTRON_ADMIN_PASSWD_ONOFF;
OMCGI_API extern const char *DEFAULT_CRESTRON_USER_PASSWD;
OMCGI_API extern const char *DEFAULT_CRESTRON_ADMIN_PASSWD;
OMCGI_API extern const char *DEFAULT_CRESTRON_SOURCENAME_01;
OMCGI_API extern const char *DEFAULT_CRESTRON_SOURCENAME_02;
OMCGI_API extern const char *DEFAULT_CRESTRON_SOURCENAME_03;
OMCGI_API extern const char *DEFAULT_CRESTRON_SOURCENAME_04;
OMCGI_API extern const char *DEFAULT_CRESTRON_SOURCENAME_05;
OMCGI_API extern const char *DEFAULT_CRESTRON_SOURCENAME_06;
OMCGI_API extern const char *DEFAULT_CRESTRON_SOURCENAME_07;
OMCGI_API extern const char *DEFAULT_CRESTRON_SOURCENAME_08;
OMCGI_API extern const char *DEFAULT_CRESTRON_SOURCENAME_09;
OMCGI_API extern const char *DEFAULT_CRESTRON_SOURCENAME_10;
OMCGI_API extern const char *DEFAULT_CRESTRON_SOURCENAME_11;
OMCGI_API extern const char *DEFAULT_CRESTRON_SOURCENAME_12;
OMCGI_API extern const char *DEFAULT_CRESTRON_SOURCENAME_13;
OMCGI_API extern const char *DEFAULT_CRESTRON_SOURCENAME_14;
OMCGI_API extern const char *DEFAULT_CRESTRON_SOURCENAME_15;
OMCGI_API extern const uint8_t DEFAULT_ENCRYPT_MODE;
OMCGI_API extern const uint8_t DEFAULT_CHANNEL;
OMCGI_API extern const uint8_t DEFAULT_WL_MODE;
OMCGI_API extern const uint8_t DEFAULT_BANDWIDTH;
OMCGI_API extern const char *DEFAULT_ESSID;
OMCGI_API extern const uint8_t DEFAULT_APCLIENT_ONOFF;
OMCGI_API extern const uint8_t DEFAULT_APCLIENT_ENCRYPT_MODE;
OMCGI_API extern const char *DEFAULT_APCLIENT_ESSID;
OMCGI_API extern const char *DEFAULT_APCLIENT_IBSSID;
OMCGI_API extern const char *DEFAULT_APCLIENT_ENCRYPT_KEY;
OMCGI_API extern const uint8_t DEFAULT_IP_ADDRESS[4];
OMCGI_API extern const uint8_t DEFAULT_SUBNET_MASK[4];
OMCGI_API extern const uint8_t DEFAULT_GATEWAY_IP[4];
OMCGI_API extern const uint8_t DEFAULT_DNS_IP[4];
OMCGI_API extern const uint8_t DEFAULT_GATEKEEPER;
OMCGI_API extern const uint8_t DEFAULT_DHCP_START_IP[4];
OMCGI_API extern const uint8_t DEFAULT_DHCP_END_IP[4];
OMCGI_API extern const uint8_t DEFAULT_DHCP_MASK[4];
OMCGI_API extern const uint8_t DEFAULT_DHCP_GATEWAY_IP[4];
OMCGI_API extern const uint8_t DEFAULT_DHCP_DNS_IP[4];
OMCGI_API extern const uint8_t DEFAULT_REFRESH_RATE;
OMCGI_API extern const uint8_t DEFAULT_COLOR_DEPTH;
OMCGI_API extern const uint8_t DEFAULT_OUTPUT;
OMCGI_API extern const uint8_t DEFAULT_RESOLUTION;
OMCGI_API extern const char *DEFAULT_DEVICE_NAME;
OMCGI_API extern const uint8_t DEFAULT_LOGINMODE;
OMCGI_API extern const char *DEFAULT_UNI_LOGINCODE; /* build setting */
OMCGI_API extern const uint8_t DEFAULT_SORT_TYPE;
OMCGI_API extern const uint8_t DEFAULT_AUTORUN;
OMCGI_API extern const uint8_t DEFAULT_REPEAT;
OMCGI_API extern const uint8_t DEFAULT_OGUIDE;
OMCGI_API extern const uint16_t DEFAULT_INTERVAL_TIME;
OMCGI_API extern const uint8_t DEFAULT_LANG;
OMCGI_API extern const uint8_t DEFAULT_PtG_VIEW_MODE;
OMCGI_API extern const uint8_t DEFAULT_PtG_PHOTO_SCALE;
OMCGI_API extern const uint8_t DEFAULT_PtG_VIDEO_SCALE;

/* Constants shared by the device's pages; no reset uses them. */
OMCGI_API extern const uint8_t DEFAULT_KEY_INDEX;
OMCGI_API extern const uint8_t ESSID_USER_SPACE;
OMCGI_API extern const uint32_t DEFAULT_PAXOR_bAUTOSHUTTER;
OMCGI_API extern const uint32_t DEFAULT_PAXOR_bROTATEHORIZONTAL;
OMCGI_API extern const uint32_t DEFAULT_PAXOR_bPHOTOCOMP;
OMCGI_API extern const uint32_t DEFAULT_PAXOR_bAUTOMONITOR;
OMCGI_API extern const uint32_t DEFAULT_PAXOR_bAUDODETECTHORZ;
OMCGI_API extern const uint32_t DEFAULT_PAXOR_FILLER;
OMCGI_API extern const uint8_t DEFAULT_PAXOR_eMWHITENINGMODE;
OMCGI_API extern const uint8_t TOP_HEIGHT;
OMCGI_API extern const uint8_t FOOT_HEIGHT;
OMCGI_API extern const char *PRODUCE_NAME;
OMCGI_API extern const char *CLIENT_APP_WINDOWS;
OMCGI_API extern const char *WEB_TITLE;
OMCGI_API extern const char *BTN_FILE_NAME;
OMCGI_API extern const char *CUSTOM_JKL;
OMCGI_API extern const char *BORDER_COLOR;
OMCGI_API extern const char *BAR_BG;
OMCGI_API extern const char *MENU_BG;
OMCGI_API extern const char *FORM_BG;
OMCGI_API extern const char *FORM_BG2;
OMCGI_API extern const char *CCTITLE_BG;
OMCGI_API extern const char *CCLIST_BG;
OMCGI_API extern const char *FOOTBAR_BG;
OMCGI_API extern const char *GRADIENT_START;
OMCGI_API extern const char *GRADIENT_END;

/* The page programs of the web interface. */
OMCGI_API extern const char *URL_WELCOME_CGI;
OMCGI_API extern const char *URL_LOGIN_DOWNLOAD;
OMCGI_API extern const char *URL_LOGIN_TRAINER;
OMCGI_API extern const char *URL_LOGIN_ADMIN;
OMCGI_API extern const char *URL_LOGIN_PCODE;
OMCGI_API extern const char *URL_CONFERENCE_CGI;
OMCGI_API extern const char *URL_CONFERENCECH_CGI;
OMCGI_API extern const char *URL_UCONFERENCECH_CGI;
OMCGI_API extern const char *URL_SYSTEM_CGI;
OMCGI_API extern const char *URL_LOGOUT_CGI;
OMCGI_API extern const char *URL_OPERATING_CGI;
OMCGI_API extern const char *URL_DEVICE_CGI;
OMCGI_API extern const char *URL_PASSWORD_CGI;
OMCGI_API extern const char *URL_FACTORY_CGI;
OMCGI_API extern const char *URL_UPGRADE_CGI;
OMCGI_API extern const char *URL_REBOOT_CGI;
OMCGI_API extern const char *URL_REBOOTDIRECTLY_CGI;
OMCGI_API extern const char *URL_PROJECTOR_CGI;
OMCGI_API extern const char *URL_ALERT_CGI;
OMCGI_API extern const char *URL_LOGIN_CGI;
OMCGI_API extern const char *URL_OSDTOOL_CGI;

/* --- Model defaults from "/etc/content/support.conf" -------------------
 * The same groups as OmSysCfgSetDefault, with the values the support file
 * gives; 0x100 (OM_RESET_MAC) also writes the MAC address (DEFAULT_NET_MAC). Also builds
 * CFG_MODEL from DEFAULT_MODEL and the feature keys. Result: -1 when the
 * support file cannot be read or the stored image cannot be loaded
 * (nothing stored), else OmSysCfgStore's. */
OMCGI_API int OmSetFlashDefaultBySupportConfig(int mask);
/* Dotted IPv4 text to the packed form (first octet most significant).
 * Splits `text` in place; a missing part counts 0. */
OMCGI_API int ip2int(char *text);
/* "aa:bb:cc:dd:ee:ff" to out->value[0..5]; splits `text` in place; a
 * missing part gives 0. Logs bytes 0 to 4 on standard error. */
OMCGI_API void mac2arr(OmCfgValue *out, char *text);
/* Two hexadecimal characters to a byte; a character that is not a
 * hexadecimal digit (the terminator included) counts 0. */
OMCGI_API int Strtoint(const char *text);

/* --- Feature-set refresh -----------------------------------------------
 * Rewrites and stores CFG_MODEL when the support file's model name and
 * feature flags differ from it. -1 when the support file cannot be read
 * or the stored image cannot be loaded (nothing stored); 0 when they
 * agree (nothing stored); else OmSysCfgStore's result. */
OMCGI_API int OmlicenceWifiDoc(void);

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

/* Streaming access to one partition: open, erase until 0, write, close.
 * OmOpenFlashFs: a read-write descriptor on the node "/tmp/romfsdnd" for
 * index 0..17 (meminfo, flash_percentage and the cursor einfo set), or -1.
 * OmEraseFlashFs: erases the block at the cursor (a bad one is only
 * reported) and returns the cursor's new start, 0 once the end is reached;
 * writes "erase N" to stderr for every block.
 * OmWriteFlashFs: length written, 0 for length 0, -1 when no usable block
 * is left or a write fails; on NAND it passes over bad blocks and writes
 * whole pages, holding an incomplete last page back for the next piece;
 * elsewhere write()'s result.
 * OmWriteEofFlashFs: writes a held page first, then the low byte of value
 * at offset: 1, or -1.
 * OmCloseFlashFs: writes a held page (filled with 0xFF), closes fd and
 * removes the node: 0, or -1 when that page could not be written. */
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

/* Configuration persistence (partition 4, cache and save lock
 * "/tmp/scfgdndf"). OmSysCfgInit always returns 0; a caller that must know
 * whether the image was loaded calls OmSysCfgReadFlash (0 loaded, -1 not).
 * OmSysCfgStore saves gOmSysCfg with OmSysCfgSave2Flash: 0 stored, -1 not.
 * OmSysCfgSave2Flash and OmFsWrite2FlashPart are the same save under the
 * lock (erase, write, refresh the cache); OmFsWrite2FlashPart logs fewer
 * lines. Unlike the streaming calls above they take the lock and keep the
 * cache current. The mirror calls write and read partition 6 without cache
 * or lock: 0, or -1; the read gives 0 only when length bytes were read.
 * Failures are logged on stderr (dmsg_time), never on stdout. */
OMCGI_API int OmSysCfgInit(void);
OMCGI_API int OmSysCfgStore(void);
OMCGI_API int OmSysCfgReadFlash(void *buffer, int length);
OMCGI_API int OmSysCfgSave2Flash(const void *data, unsigned int length);
OMCGI_API int OmFsWrite2FlashPart(const void *data, unsigned int length);
OMCGI_API int OmSysMirSave2Flash(const void *data, unsigned int length);
OMCGI_API int OmSysMirReadFlash(void *buffer, int length);

/* Boot loader (partition 8) and OSD image (partition 10), stored byte for
 * byte from the first usable block, without length; on NAND bad blocks
 * inside an image are stepped over (as nandwrite and nanddump do) and the
 * last page is filled up with 0xFF. Reads give 0 when exactly `length`
 * bytes were read, else -1. The loader write erases 8192 bytes and refuses
 * longer images and erase blocks that do not divide 8192 (-1, EINVAL,
 * nothing erased). The OSD write reports its progress on standard output
 * and erases nothing for an image that its usable blocks cannot hold. */
OMCGI_API int OmFsWriteLoaderPartition(const void *data, int length);
OMCGI_API int OmFsReadLoaderPartition(void *buffer, int length);
OMCGI_API int OmFsWriteOsdPartition(const void *data, unsigned int length);
OMCGI_API int OmFsReadOsdPartition(void *buffer, int length);
OMCGI_API int OmApiUploadOsd(const void *data, int length);
/* A streamed OSD image: OmApiOpenImage erases the whole partition and
 * gives a descriptor (or -1); OmApiWriteImage writes one piece after the
 * other (OmWriteFlashFs: on NAND whole pages, an incomplete last page held
 * back for the next piece); OmApiCloseImage ends the upload, writing that
 * page filled up with 0xFF: 0, or -1 when it could not be written. */
OMCGI_API int OmApiOpenImage(void);
OMCGI_API int OmApiWriteImage(int fd, const void *data, int length);
OMCGI_API int OmApiCloseImage(int fd);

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

/* Writes the template file at `path` to standard output (the buffered
 * stdout stream, after whatever the caller wrote there) with every
 * %%KEYWORD%% of a line replaced by the value of the first entry of `list`
 * with that key, or by the keyword text itself when there is none.
 * Values are written unchanged: they are not HTML-escaped, so a page that
 * puts text from users into a list must escape it first.
 * 0, or -1 when the template cannot be opened. */
OMCGI_API int OmLoadFileAndReplace(OmNode *list, const char *path);
/* Reads one key/value file and writes the template with it: 0 or -1. */
OMCGI_API int OmPrintVarHTML(const char *table, const char *tmpl);
/* The same with two files; keys of the second hide those of the first. */
OMCGI_API int OmPrintHTML(const char *first, const char *second, const char *tmpl);
/* Records `path` itself (not a copy) for DelTableFile and returns it; the
 * text must stay alive and unchanged until then. */
OMCGI_API char *GetVarPath(char *path);
/* Removes the file recorded by GetVarPath: 0, or -1 (also when none). */
OMCGI_API int DelTableFile(void);
/* Overwrites the trailing spaces (code 32 only) of `text` with NULs. */
OMCGI_API void removespace(char *text);

/* The form fields of the request (GET/HEAD query string or urlencoded POST
 * body) as a malloc()ed array name0, value0, name1, value1, ..., NULL of
 * separately malloc()ed decoded texts. On a bad request it writes a
 * plain-text error page to stdout and calls exit(1). */
OMCGI_API char **getcgivars(void);
/* Decodes the %XX escapes of `url` in place ("+" stays as it is). */
OMCGI_API void unescape_url(char *url);
/* The byte (0 to 255) that the two characters at `what` encode. */
OMCGI_API int x2c(const char *what);
/* The raw value of query-string parameter `name` in out (size bytes,
 * zero-filled first, cut to fit); "web" when there is none. Always 0. */
OMCGI_API int GetUrlValue(const char *name, char *out, unsigned int size);

/* The page language: the code of a leading "lang=" query parameter when
 * OmCheckBrowserLanguage accepts it, else "en". out holds at least 6
 * bytes. Always 0. */
OMCGI_API int OmGetBrowserLanguage(char *out);
/* 0 when `code` is a known language enabled in /etc/content/om.conf, -1
 * otherwise. */
OMCGI_API int OmCheckBrowserLanguage(const char *code);

/* A multipart/form-data POST body (file uploads), read from stdin as a
 * stream in constant memory. Zero the record, then call OmReadMultipart
 * until it returns OM_MULTIPART_END or a negative result; see its manual
 * page for the accepted framing. */
#define OM_MULTIPART_NAME_SIZE 64
#define OM_MULTIPART_FILENAME_SIZE 256
#define OM_MULTIPART_TYPE_SIZE 128
#define OM_MULTIPART_BUFFER_SIZE 4096
enum {
  OM_MULTIPART_END = 0,      /* the closing boundary was read, the body consumed */
  OM_MULTIPART_PART = 1,     /* a part begins: name, filename, type are set */
  OM_MULTIPART_DATA = 2,     /* *got bytes (1..size) of the current part in out */
  OM_MULTIPART_BAD = -1,     /* malformed framing, or the body ended early */
  OM_MULTIPART_NOT_FORM = -2 /* not a POST of multipart/form-data with a boundary and a length */
};
typedef struct OmMultipart {
  char name[OM_MULTIPART_NAME_SIZE];         /* the current part's field name */
  char filename[OM_MULTIPART_FILENAME_SIZE]; /* its file name, "" without one */
  char type[OM_MULTIPART_TYPE_SIZE];         /* its Content-Type, "" without one */
  int has_filename;                          /* 1 when a filename parameter was sent */
  long long max_rest; /* the most data bytes the current part can still have (well-formed body) */
  /* The reader's own state: zero before the first call, then left alone. */
  long long left_;
  int state_;
  unsigned int pos_, fill_, delim_len_;
  unsigned char delim_[76];
  unsigned char buf_[OM_MULTIPART_BUFFER_SIZE];
} OmMultipart;
OMCGI_API int OmReadMultipart(OmMultipart *m, void *out, unsigned int size, unsigned int *got);

/* ======================================================================
 * 4. Web sessions
 * ====================================================================== */

/* A login is one slot file "/var/log/session01" .. "/var/log/session16"
 * holding five items (role, user, address, stamp "%10d", id), each followed
 * by NUL and line feed; readers look at its first 80 bytes only. */
#define OM_SESSION_SLOTS 16
#define OM_SESSION_RECORD_MAX 80
#define OM_SESSION_ID_LEN 16

/* Role codes of start_session; -1 no session, 0 expired. */
enum OmSessionRole {
  OM_SESSION_TRAINER = 1,
  OM_SESSION_ADMIN = 2,
  OM_SESSION_DOWNLOAD = 3,
  OM_SESSION_RDTOOL = 5
};

/* The alphabet of session ids: digits, lower-case, then upper-case letters
 * (62 bytes, no terminator). */
OMCGI_API extern const char randomcode[62];

/* Buffers kept for the callers; the library itself never touches them. */
OMCGI_API extern char szListCmd[5]; /* "list" */
OMCGI_API extern char szList[6];    /* "admin" */
OMCGI_API extern char szClient[11520];
OMCGI_API extern char ELEM_NAME[4];
/* The 8-byte buffer exported as "argv". Its declaration is opt-in
 * (define OMCGI_DECLARE_ARGV before including this header): at file scope
 * it would make every `int main(int argc, char **argv)` shadow it. */
#if defined(OMCGI_DECLARE_ARGV) || defined(OMCGI_BUILDING_LIBRARY)
OMCGI_API extern char argv[8];
#endif

/* Offset of item n in a record: 0 for n = 0, else just after the n-th line
 * feed among its first 80 bytes; -1 when there are fewer. */
OMCGI_API int seek_session_item(int n, const char *record);
/* Logs in (or refreshes the same role, user and address): the slot number
 * 1..16 with the id in sid_out (17 bytes); 4 when a single-user rule
 * refuses; -1 when all slots are taken or the login cannot be stored. */
OMCGI_API int set_session(const char *role, const char *user, char *sid_out);
/* Checks and refreshes the session of sid and REMOTE_ADDR: its role code,
 * 0 when it had expired (removed), -1 when none matches. */
OMCGI_API int start_session(const char *sid);
/* Logs out: the slot removed, or 0 when none matched. */
OMCGI_API int kill_session(const char *sid);
/* Removes sessions expired under ADMIN_SE_ACTIVE_TIME. Returns 0. */
OMCGI_API int clean_session_file(void);
/* The id after the last "&" of QUERY_STRING (at most 16 characters) into
 * sid_out (17 bytes), which is left alone when there is no "&". 0. */
OMCGI_API int GetSessionID(char *sid_out);

/* Session slots in use; with from_address, how many of them hold that
 * client address. */
OMCGI_API int OmSessionSlotsInUse(const char *address, int *from_address);

/* Login throttling: failed logins counted per client address and overall
 * in "/var/log/omlogins". Begin, before the password is looked at: 0 when
 * the login may be tried (the count stays locked until End), the seconds
 * to wait when it may not, -1 (errno set) when the count cannot be used.
 * End records the outcome: accepted 1 clears the address's failures, 0
 * counts one more, -1 (a login that proves nothing, such as an account
 * without a password) leaves them. 0, or -1 (errno set). */
OMCGI_API int OmLoginThrottleBegin(const char *address);
OMCGI_API int OmLoginThrottleEnd(int accepted);

/* ======================================================================
 * 5. Shared presentation state
 * ====================================================================== */

/* The supervisor value of the presentation record: read from the block
 * into zntinfo and returned; set in the block, returning zntinfo's copy. */
OMCGI_API int omget_wms_supervisor(void);
OMCGI_API int omset_wms_supervisor(int value);

/* The shared block of the presentation daemon: System V segment with key
 * OM_WMS_SHM_KEY, OM_WMS_SHM_SIZE bytes, mode 0644. Every record is packed
 * and little-endian, so several fields sit at unaligned offsets. */
#define OM_WMS_SHM_KEY 1234
#define OM_WMS_SHM_SIZE 13148

#if defined(__GNUC__)
#define OMCGI_PACKED __attribute__((packed))
#else
#define OMCGI_PACKED
#endif

/* Playback state, block offset 0. */
typedef struct OMCGI_PACKED WmsPlayback {
  int32_t media_status;
  int32_t media_type;
  int32_t duration;
  int32_t current_time;
  uint16_t volume;
  unsigned char reserved[238]; /* the daemon's; copied out with the rest */
} WmsPlayback;

/* One connected client. */
typedef struct OMCGI_PACKED ZntUser {
  char name[64];               /* terminated text */
  uint32_t ip;                 /* network byte order; 0 none, 127.0.0.1 the device */
  unsigned char reserved[18];
  int32_t state;
} ZntUser;

#define OM_ZNT_USER_COUNT 128

/* The presentation record, block offset 256. */
typedef struct OMCGI_PACKED ZntInfo {
  int32_t sysver;
  int32_t framebuf;
  char model_name[15];         /* at most 14 characters and terminator */
  int32_t user_count;
  char media_frame[2];         /* one character and terminator */
  ZntUser users[OM_ZNT_USER_COUNT];
  int32_t supervisor;          /* -1 none; 255 is released by the session code */
  char logincode[4];           /* no terminator */
  unsigned char uipstatus;
} ZntInfo;

typedef struct OMCGI_PACKED BsInfo {
  unsigned char data[808];
} BsInfo;

typedef struct OMCGI_PACKED FwInfo {
  int32_t value[3];
} FwInfo;

typedef struct OMCGI_PACKED WmsBlock {
  WmsPlayback playback;
  ZntInfo presentation;
  unsigned char reserved[514]; /* not used by the library; left as found */
  BsInfo bs_info;
  FwInfo fw_info;
} WmsBlock;

OMCGI_STATIC_ASSERT(sizeof(WmsPlayback) == 256, "WmsPlayback is 256 bytes");
OMCGI_STATIC_ASSERT(offsetof(WmsPlayback, media_type) == 4, "media_type at 4");
OMCGI_STATIC_ASSERT(offsetof(WmsPlayback, duration) == 8, "duration at 8");
OMCGI_STATIC_ASSERT(offsetof(WmsPlayback, current_time) == 12, "current_time at 12");
OMCGI_STATIC_ASSERT(offsetof(WmsPlayback, volume) == 16, "volume at 16");
OMCGI_STATIC_ASSERT(sizeof(ZntUser) == 90, "ZntUser is 90 bytes");
OMCGI_STATIC_ASSERT(offsetof(ZntUser, ip) == 64, "ip at 64");
OMCGI_STATIC_ASSERT(offsetof(ZntUser, state) == 86, "state at 86");
OMCGI_STATIC_ASSERT(sizeof(ZntInfo) == 11558, "ZntInfo is 11558 bytes");
OMCGI_STATIC_ASSERT(offsetof(ZntInfo, framebuf) == 4, "framebuf at 4");
OMCGI_STATIC_ASSERT(offsetof(ZntInfo, model_name) == 8, "model_name at 8");
OMCGI_STATIC_ASSERT(offsetof(ZntInfo, user_count) == 23, "user_count at 23");
OMCGI_STATIC_ASSERT(offsetof(ZntInfo, media_frame) == 27, "media_frame at 27");
OMCGI_STATIC_ASSERT(offsetof(ZntInfo, users) == 29, "users at 29");
OMCGI_STATIC_ASSERT(offsetof(ZntInfo, supervisor) == 11549, "supervisor at 11549");
OMCGI_STATIC_ASSERT(offsetof(ZntInfo, logincode) == 11553, "logincode at 11553");
OMCGI_STATIC_ASSERT(offsetof(ZntInfo, uipstatus) == 11557, "uipstatus at 11557");
OMCGI_STATIC_ASSERT(sizeof(BsInfo) == 808, "BsInfo is 808 bytes");
OMCGI_STATIC_ASSERT(sizeof(FwInfo) == 12, "FwInfo is 12 bytes");
OMCGI_STATIC_ASSERT(sizeof(WmsBlock) == OM_WMS_SHM_SIZE, "WmsBlock is 13148 bytes");
OMCGI_STATIC_ASSERT(offsetof(WmsBlock, presentation) == 256, "presentation at 256");
OMCGI_STATIC_ASSERT(offsetof(WmsBlock, reserved) == 11814, "unused bytes at 11814");
OMCGI_STATIC_ASSERT(offsetof(WmsBlock, bs_info) == 12328, "bs_info at 12328");
OMCGI_STATIC_ASSERT(offsetof(WmsBlock, fw_info) == 13136, "fw_info at 13136");

/* This process's copy of the presentation record. */
OMCGI_API extern ZntInfo zntinfo;

/* The segment's id (found, else created zero-filled), or -1. */
OMCGI_API int wms_Init(void);
/* Marks the segment for removal: 1; 0 for shmid 0 or a refused removal;
 * 255 when its status cannot be read. */
OMCGI_API int wms_final(int shmid);

/* Accessors: one locked access each. Byte family: 1 done, 255 status
 * check failed, 254 lock (or attach) or unlock failed, 0 detach failed.
 * Signed family: 1, -1, -2, -2, 0 likewise. */
OMCGI_API int wms_SetMediaStatus(int shmid, int status);
/* Byte family, but 255 when the unlock fails. */
OMCGI_API int wms_SetMediaType(int shmid, int type);
/* kind 0 current_time, 1 duration, 2 both, other kinds nothing. */
OMCGI_API int wms_SetMediaTime(int shmid, int current, int length, int kind);
/* Stores the low 16 bits. */
OMCGI_API int wms_SetMediaVolume(int shmid, int volume);
/* Copies the 256-byte playback record to out. */
OMCGI_API int wms_GetPlayBackInfo(int shmid, void *out);
OMCGI_API int wms_SetZNT_info(int shmid, const ZntInfo *in);
OMCGI_API int wms_GetZNT_info(int shmid, ZntInfo *out);
OMCGI_API int wms_bs_SetBS_info(int shmid, const BsInfo *in);
OMCGI_API int wms_bs_GetBS_info(int shmid, BsInfo *out);
OMCGI_API int wms_SetFW_info(int shmid, const FwInfo *in);
OMCGI_API int wms_GetFW_info(int shmid, FwInfo *out);
/* Signed family; writes exactly the 4 supervisor bytes. */
OMCGI_API int wms_SetSupervisor(int shmid, int value);

/* Wrappers: find the segment themselves; when that fails they return
 * errno (the omset_player_ ones only its low 8 bits). */
OMCGI_API int omset_player_status(int status);
OMCGI_API int omset_player_mediatype(int type);
OMCGI_API int omset_player_setvolume(int volume);
OMCGI_API int omset_player_time(int current, int length);
OMCGI_API int omset_player_Duration(int length);
OMCGI_API int omset_player_currentTime(int current);
/* Signed family; stores the low 8 bits. */
OMCGI_API int omset_wms_uipstatus(int status);
/* Reads the block into zntinfo (failure not checked), *out = uipstatus: 1. */
OMCGI_API int omget_wms_uipstatus(char *out);
/* Signed family; stores 4 bytes of code, which needs no terminator. */
OMCGI_API int omset_wms_logincode(const char *code);
/* Reads the block into zntinfo, fills exactly out[0..3], no terminator: 1. */
OMCGI_API int omget_wms_logincode(char *out);

/* Change one field of zntinfo and write the whole record back (without
 * reading the block first). Results: 1, except as noted. */
OMCGI_API int wms_znt_set_sysver(int shmid, int value);
OMCGI_API int wms_znt_set_framebuf(int shmid, int value);
OMCGI_API int wms_znt_set_user_count(int shmid, int count);
/* Texts are cut to fit the field and always terminated. */
OMCGI_API int wms_znt_set_model_name(int shmid, const char *text);
/* 255 when the write-back failed to detach. */
OMCGI_API int wms_znt_set_media_frame(int shmid, const char *text);
/* table holds all 128 entries; count must be 1..32, else 255 and nothing. */
OMCGI_API int wms_znt_set_user(int shmid, const ZntUser *table, unsigned int count);

/* Connected users, read afresh into a private copy (zntinfo untouched). */
OMCGI_API int GetConnectionUsers(void);
/* 1 when a connected user has a state above 2, else 0. */
OMCGI_API int GetConnectionStatus(void);

/* ======================================================================
 * 6. Device identity and board I/O
 * ====================================================================== */

/* Byte offsets and sizes of the slots that OmGetSysInfo fills. */
enum {
  OM_SYSINFO_VERSION = 0,   /* 16 bytes: firmware version */
  OM_SYSINFO_DATE = 16,     /* 16 bytes: firmware date */
  OM_SYSINFO_EXTRA = 32,    /* 32 bytes: third word of "/etc/sys.ver" */
  OM_SYSINFO_CHECKSUM = 64, /* 33 bytes: checksum from "/tmp/sum", upper case */
  OM_SYSINFO_SIZE = 97
};
/* Fills a buffer of OM_SYSINFO_SIZE bytes from "/etc/sys.ver" and
 * "/tmp/sum": 0, or -1 when the buffer is NULL or a file is missing (the
 * missing file's slots then hold their defaults). */
OMCGI_API int OmGetSysInfo(char *buffer);
/* Board description: power LED line, wireless LED line (-1: none), 10, -1.
 * 0, or -1 when info is NULL. */
OMCGI_API int OmGetBiosInfo(int32_t info[4]);
/* The LEDs; this board drives no GPIO line, so all return 0. */
OMCGI_API int OmSetGpioStatus(int line, int value);
OMCGI_API int PowerLedCtrl(int value);
OMCGI_API int WirelessLedCtrl(int value);
OMCGI_API int ProjectionLedCtrl(int value);
/* The value of a GPIO register file (hexadecimal text), or -1 when it
 * cannot be opened or read. */
OMCGI_API int gpio_get_value(const char *path);
/* gpio_get_value("/proc/wmt/registers/GPIO_00DC"). */
OMCGI_API int OmGetGpioStatus(void);
/* Clears bits 1, 3, 4 and sets bit 0 of "/proc/wmt/registers/GPIO_008C":
 * 0, or the error number when the file cannot be opened. */
OMCGI_API int gpio_init(void);
/* The wireless interface's MAC address ("ath0", "ra0", "rausb0", first
 * that answers) as "XX:XX:XX:XX:XX:XX" in a buffer of at least 18 bytes,
 * or "----------------" when none answers. Returns buffer. */
OMCGI_API char *GetWirelessMacAddr(char *buffer);
/* The six bytes of the address in "/tmp/wifiaddress": 0, or 1 when the
 * file cannot be opened or holds fewer than six groups (mac unchanged). */
OMCGI_API int WiMacFromFile(unsigned char mac[6]);

#ifdef __cplusplus
}
#endif

#endif /* OMCGI_H */
