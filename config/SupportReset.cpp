// Factory reset from the per-model support file. Like the built-in reset
// it is one table of steps in write order; here most steps name the key
// whose value they convert.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "OmCgi.h"
#include "config/CfgWrite.h"
#include "config/ResetSteps.h"
#include "config/SupportFile.h"

namespace om::config {
namespace {

// A key "DEFAULT_<stem>" read as `how` sets item CFG_<stem>.
#define KEY(group, stem, how) Step{group, CFG_##stem, From::Key##how, "DEFAULT_" #stem}

constexpr unsigned A = kAlways, W = kWebGroup, N = kNetGroup, D = kDisplayGroup, P = kPortGroup,
                   M = kMediaGroup;

// Rows run from top to bottom, so of two selected rows that write the same item the later one
// wins. SNMPTRAPHOST stands in both the web and the network part with the same key, so a reset of
// either group restores it. Rows made with KEY get their value in ApplyKey; the model and MAC rows
// have groups of their own.
constexpr Step kSteps[] = {
    KEY(kModelGroup, MODEL, Model),
    KEY(kMacGroup, NET_MAC, Mac),
    KEY(A, CMODEL, Text),
    KEY(A, MANUFACT_FLAG, Number),
    Fixed(A, CFG_ITEM_185, 0),
    // web and system; the superior password comes first, so the trainer
    // and administrator keys that follow it win over its two halves
    KEY(W, WEB_SUPERIOR_PASSWORD, Text),
    KEY(W, WEB_DOWNLOAD_PASSWORD, Text),
    KEY(W, WEB_TRAINER_PASSWORD, Text),
    KEY(W, WEB_ADMIN_PASSWORD, Text),
    KEY(W, KESTA_VIA_KESTA_ONOFF, Number),
    KEY(W, WEB_DOWNLOAD_ID, Text),
    KEY(W, WEB_TRAINER_ID, Text),
    KEY(W, WEB_ADMIN_ID, Text),
    KEY(W, SCR_SAV_ONOFF, Number),
    KEY(W, SCR_SAV_INTERVAL, Number),
    KEY(W, SYSLOG_ONOFF, Number),
    KEY(W, SYSLOG_DES_IP, Address),
    KEY(W, SYSLOG_ACCESS_ONOFF, Number),
    KEY(W, SYSLOG_ERROR_ONOFF, Number),
    KEY(W, OSD_IP_ONOFF, Number),
    KEY(W, OSD_SSID_ONOFF, Number),
    KEY(W, OSD_INFORMATION_ONOFF, Number),
    KEY(W, OSD_FONT_SIZE, Number),
    KEY(W, WEB_DIRECT2DOWNLOAD_ONOFF, Number),
    FixedText(W, CFG_ITEM_115, ""),
    KEY(W, OSD_USERNAME_ONOFF, Number),
    KEY(W, UNDER_SCAN, Number),
    KEY(W, OSD_IMAGE_OPTION, Number),
    KEY(W, PJTR_MODEL, Text),
    KEY(W, PJTR_NAME, Text),
    KEY(W, PJTR_LOCATION, Text),
    KEY(W, PJTR_CONTACT, Text),
    KEY(W, EMAIL_TO, Text),
    KEY(W, EMAIL_CC, Text),
    KEY(W, EMAIL_FROM, Text),
    KEY(W, EMAIL_SUBJECT, Text),
    KEY(W, SMTP_SERVER, Text),
    KEY(W, SMTP_ID, Text),
    KEY(W, SMTP_PASSWORD, Text),
    KEY(W, EMAIL_ONOFF, Number),
    KEY(W, CASE_BULB_DEAD, Number),
    KEY(W, CASE_BULB_TIMEOUT, Number),
    KEY(W, CASE_OVERHEAT, Number),
    KEY(W, CASE_ERR_SENSOR, Number),
    KEY(W, CASE_ERR_SYSFAN, Number),
    KEY(W, CASE_ERR_LAMPFAN, Number),
    KEY(W, CASE_ERR_BALLASTFAN, Number),
    KEY(W, CASE_ERR_OPTICALFAN, Number),
    KEY(W, CASE_ERR_FANLOCK, Number),
    KEY(W, CASE_ERR_LAMPFAIL, Number),
    KEY(W, WEB_LANGUAGE, Number),
    KEY(W, SNMP_ONOFF, Number),
    KEY(W, SNMP_SYSCONTACT, Text),
    KEY(W, SNMP_SYSNAME, Text),
    KEY(W, SNMP_SYSLOCATION, Text),
    KEY(W, SNMP_GENERALASSETTAG, Text),
    KEY(W, SNMP_GENERALSERVICEPERSON, Text),
    KEY(W, SNMP_RWCOMMUNITY, Text),
    KEY(W, SNMP_USER_NAME, Text),
    KEY(W, SNMP_AUTH_PASSWORD, Text),
    KEY(W, SNMP_PRIV_PASSWORD, Text),
    KEY(W, SNMPTRAPHOST, Text),
    KEY(W, CRESTRON_CTRLSYS_IP, Text),
    KEY(W, CRESTRON_CTRLSYS_ID, Number),
    KEY(W, CRESTRON_CTRLSYS_PORT, Number),
    KEY(W, CRESTRON_USER_PASSWD_ONOFF, Number),
    KEY(W, CRESTRON_ADMIN_PASSWD_ONOFF, Number),
    KEY(W, CRESTRON_USER_PASSWD, Text),
    KEY(W, CRESTRON_ADMIN_PASSWD, Text),
    KEY(W, CRESTRON_SOURCENAME_01, Text),
    KEY(W, CRESTRON_SOURCENAME_02, Text),
    KEY(W, CRESTRON_SOURCENAME_03, Text),
    KEY(W, CRESTRON_SOURCENAME_04, Text),
    KEY(W, CRESTRON_SOURCENAME_05, Text),
    KEY(W, CRESTRON_SOURCENAME_06, Text),
    KEY(W, CRESTRON_SOURCENAME_07, Text),
    KEY(W, CRESTRON_SOURCENAME_08, Text),
    KEY(W, CRESTRON_SOURCENAME_09, Text),
    KEY(W, CRESTRON_SOURCENAME_10, Text),
    KEY(W, CRESTRON_SOURCENAME_11, Text),
    KEY(W, CRESTRON_SOURCENAME_12, Text),
    KEY(W, CRESTRON_SOURCENAME_13, Text),
    KEY(W, CRESTRON_SOURCENAME_14, Text),
    KEY(W, CRESTRON_SOURCENAME_15, Text),
    KEY(W, SLIDES_ENABLE, Number),
    KEY(W, SLIDES_PROTECT, Number),
    KEY(W, SLIDES_SECOND, Number),
    KEY(W, SLIDES_PASSWORD, Number),
    KEY(W, SLIDES_CODE, Text),
    KEY(W, CRESTRON_POWER_TIMEOUT, Number),
    KEY(W, CRESTRON_CTRLSYS_HOST, Text),
    KEY(W, CRESTRON_CTRLDEV_HOST, Text),
    KEY(W, CRESTRON_AUTOMATIC_POWER, Number),
    KEY(W, PJLINKPASSWD_ONOFF, Number),
    KEY(W, PJLINKPASSWD, Text),
    KEY(W, NCC_CONTROL, Number),
    KEY(W, SYSLOG_ERROR_CODE, Number),
    KEY(W, OSD_OVERLAY, Number),
    // network and wireless
    Run(N, kFixedNetwork),
    KEY(N, ENCRYPT_MODE, Number),
    KEY(N, CHANNEL, Number),
    KEY(N, WL_MODE, Number),
    KEY(N, WL_REGION, NumberOrZero),
    KEY(N, ESSID, Text),
    KEY(N, BANDWIDTH, Number),
    KEY(N, APCLIENT_ONOFF, Number),
    KEY(N, APCLIENT_ENCRYPT_MODE, Number),
    KEY(N, APCLIENT_ESSID, Text),
    KEY(N, APCLIENT_IBSSID, Text),
    KEY(N, APCLIENT_ENCRYPT_KEY, Text),  // 64 raw bytes: the text, zero-filled
    KEY(N, IP_TYPE, Number),
    KEY(N, IP_ADDRESS, Address),
    KEY(N, SUBNET_MASK, Address),
    KEY(N, GATEWAY_IP, Address),
    KEY(N, DNS_IP, Address),
    KEY(N, GATEKEEPER, Number),
    KEY(N, DOMAIN_NAME, Text),
    KEY(N, FTPSERVER_URL, Text),
    KEY(N, FTPSERVER_PORT, Number),
    KEY(N, FTPCLIENT_ACCOUNT, Text),
    KEY(N, FTPCLIENT_PASSWORD, Text),
    KEY(N, SNMPTRAPHOST, Text),
    KEY(N, DHCP_ENABLE, Number),
    KEY(N, DHCP_START_IP, Address),
    KEY(N, DHCP_END_IP, Address),
    KEY(N, DHCP_MASK, Address),
    KEY(N, DHCP_GATEWAY_IP, Address),
    KEY(N, DHCP_DNS_IP, Address),
    // display and login
    KEY(D, EDID_SUPPORT, Number),
    KEY(D, REFRESH_RATE, Number),
    KEY(D, COLOR_DEPTH, Number),
    KEY(D, OUTPUT, Number),
    KEY(D, RESOLUTION, Number),
    KEY(D, DEVICE_NAME, Text),
    KEY(D, LOGINMODE, Number),
    KEY(D, UNI_LOGINCODE, Text),
    KEY(D, CALBX0, Number),
    KEY(D, CALBY0, Number),
    KEY(D, CALBX1, Number),
    KEY(D, CALBY1, Number),
    KEY(D, UNDER_SCX0, Number),
    KEY(D, UNDER_SCY0, Number),
    KEY(D, UNDER_SCX1, Number),
    KEY(D, UNDER_SCY1, Number),
    Fixed(D, CFG_ITEM_9, 0),
    Step{D, CFG_OSD_IP_DISPLAY_CTL, From::KeyNumber, "OSD_IP_DISPLAY_CTL"},  // the one key without prefix
    // port set
    FixedBytes(P, CFG_ITEM_59, kPortSet),
    // media player
    KEY(M, SORT_TYPE, Number),
    KEY(M, AUTORUN, Number),
    KEY(M, REPEAT, Number),
    KEY(M, OGUIDE, Number),
    KEY(M, INTERVAL_TIME, Number),
    KEY(M, LANG, Number),
    KEY(M, PtG_VIEW_MODE, Number),
    KEY(M, PtG_PHOTO_SCALE, Number),
    KEY(M, PtG_VIDEO_SCALE, Number),
    KEY(M, PtG_VIDEO_PLAY_MODE, Number),
    KEY(M, PtG_MUSIC_PLAY_MODE, Number),
    // always, last
    KEY(A, IDLE_TIME, Number),
    Fixed(A, CFG_ITEM_0, 0),
};

#undef KEY

constexpr int kFeatureFieldSize = 25;
// The field covers bytes 7 to 31, since 7 + 25 = 32; WriteModel prints at most 32 characters for
// the same reason.
constexpr int kFeatureFieldOffset = 7;  // in the model string
// Mask bytes follow the flags directly, at indices 15 to 24. The same numbers appear in the key
// names, so moving this start also changes which keys are looked up.
constexpr int kFirstMaskByte = kFeatureFlagCount;

// The 15 flag characters and the 10 bit-mask bytes, from the file.
struct FeatureField {
  // The zero start matters: mask bits are only ORed in, so an absent key leaves its bits clear.
  uint8_t bytes[kFeatureFieldSize] = {};
};

// Decimal only, and reading stops at the first character that does not fit: "12abc" gives 12, text
// without a leading number gives 0, and "-1" wraps to 4294967295.
uint32_t Number(const char *text) { return static_cast<uint32_t>(strtol(text, nullptr, 10)); }

// Makes 15 lookups for the flags and 80 for the mask bits, whichever groups the caller selected. A
// missing key is no error here; it just leaves the feature off.
FeatureField BuildFeatureField(const SupportList &list) {
  FeatureField field;
  char value[kValueSize];
  // Only the first character of a value counts, so "1" and "10" both store '1'. An absent key
  // stores the character '0', not a zero byte, which would end the model string early.
  for (int i = 0; i < kFeatureFlagCount; ++i)
    field.bytes[i] = list.Get(kFeatureKeys[i], value) ? static_cast<uint8_t>(value[0]) : '0';
  for (int n = kFirstMaskByte; n < kFeatureFieldSize; ++n) {
    for (int bit = 0; bit < 8; ++bit) {
      char key[32];
      // For n = 15 and bit = 3 the key is DEFAULT_15_3_SUPPORT. Both numbers keep a fixed width,
      // so a key has 20 characters and fits the buffer.
      snprintf(key, sizeof key, "DEFAULT_%d_%d_SUPPORT", n, bit);
      // The value is shifted as a number, not reduced to one bit: 1 at bit 3 sets 8, while 3 at
      // bit 0 sets bits 0 and 1. The cast drops whatever is shifted past bit 7.
      if (list.Get(key, value)) field.bytes[n] = static_cast<uint8_t>(field.bytes[n] | (Number(value) & 255) << bit);
    }
  }
  return field;
}

// Lays out the model value as the name, a space and then the feature field at byte 7. A name of
// six characters fills bytes 0 to 6 together with its space. A longer one loses its tail to the
// flags, and a shorter one leaves zero bytes before them.
void WriteModel(int id, const char *name, const FeatureField &field) {
  OmCfgValue rec{};
  char *text = reinterpret_cast<char *>(rec.value);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-truncation"  // cut on purpose
  snprintf(text, sizeof rec.value, "%s ", name);
#pragma GCC diagnostic pop
  // Must follow the snprintf: with a six-character name the terminator lands on byte 7, and the
  // first flag has to replace it for the string to run on.
  memcpy(rec.value + kFeatureFieldOffset, field.bytes, sizeof field.bytes);
  OmSysSetCfg(id, rec);
  // The precision bounds the read, as no terminator need stand within the 32 bytes. Printing also
  // stops at the first zero byte, so a short name or an empty mask byte shortens this line but not
  // the stored value.
  fprintf(stderr, "model.data.string=%.32s\n", text);
}

void WriteMac(int id, char *text) {
  OmCfgValue rec{};
  // The record starts zeroed, so bytes that mac2arr leaves alone are stored as zero.
  mac2arr(&rec, text);
  OmSysSetCfg(id, rec);
  const unsigned char *m = rec.value;
  fprintf(stderr, "mac=%02x:%02x:%02x:%02x:%02x:%02x\n", m[0], m[1], m[2], m[3], m[4], m[5]);
}

// Handles the steps that ApplyValue turned down. Their source is a key name, which the cast below
// relies on.
void ApplyKey(const Step &s, const SupportList &list, const FeatureField &field) {
  char value[kValueSize];
  if (!list.Get(static_cast<const char *>(s.source), value)) {
    // WL_REGION is the one row read this way: without its key it becomes 0 instead of keeping the
    // old region.
    if (s.from == From::KeyNumberOrZero) WriteNumber(s.id, 0);
    return;  // the item keeps its loaded value
  }
  switch (s.from) {
    case From::KeyNumber:
    case From::KeyNumberOrZero: WriteNumber(s.id, Number(value)); break;
    case From::KeyAddress: WriteNumber(s.id, static_cast<uint32_t>(ip2int(value))); break;
    case From::KeyText: WriteText(s.id, value); break;
    // The one conversion that needs more than its own key: the value gives just the name, and the
    // rest comes from the field built beforehand.
    case From::KeyModel: WriteModel(s.id, value, field); break;
    case From::KeyMac: WriteMac(s.id, value); break;
    default: break;
  }
}

}  // namespace
}  // namespace om::config

extern "C" {

// Changes the selected items in the loaded image and stores it once at the end. A failed load or
// an unreadable support file returns -1 before any step has run; otherwise the result is that of
// the store.
OMCGI_API int OmSetFlashDefaultBySupportConfig(int mask) {
  using namespace om::config;
  // The image has to be loaded first, because unselected groups and items with absent keys keep
  // what it holds, and the store writes them back along with the rest.
  if (!LoadImage()) return -1;
  SupportList list;
  // __LINE__ puts this call's line into the error report. Read has already freed a partial list
  // when it fails.
  if (!list.Read(__LINE__)) return -1;
  const FeatureField field = BuildFeatureField(list);
  // ApplyValue goes first and deals with the steps that carry their own value; only when it
  // returns false is the support file consulted.
  for (const Step &s : kSteps)
    if (Selected(mask, s.group) && !ApplyValue(s)) ApplyKey(s, list, field);
  // Gives the list back before the store. Free also clears the pointer, so the destructor does not
  // hand the same list over a second time.
  list.Free();
  return OmSysCfgStore();
}

}  // extern "C"
