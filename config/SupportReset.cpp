// Factory reset from the per-model support file. Like the built-in reset
// it is one table of steps in write order; here each step names the key
// whose value it converts. A key "DEFAULT_<stem>" sets item CFG_<stem>.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "OmCgi.h"
#include "config/CfgWrite.h"
#include "config/ResetGroups.h"
#include "config/SupportFile.h"

namespace om::config {
namespace {

enum class Conv : uint8_t {
  Number,        // base-10 text, item keeps the low bytes
  NumberOrZero,  // as Number, 0 when the key is absent
  Address,       // dotted IPv4 text, packed
  Text,          // copied unchanged, cut to the item
  Model,         // model name, a blank, the feature field at byte 7
  Mac,           // MAC address text to six bytes
  FixedNumber,   // no key: a value fixed here
  FixedText,
  FixedBytes,
};

struct Step {
  unsigned group;
  int id;
  Conv conv;
  const char *key = nullptr;
  const void *data = nullptr;  // fixed text or bytes
  uint32_t number = 0;         // fixed number, or the size of fixed bytes
};

#define KEY(group, stem, conv) Step{group, CFG_##stem, Conv::conv, "DEFAULT_" #stem}

constexpr Step Fixed(unsigned g, int id, uint32_t n) { return {g, id, Conv::FixedNumber, nullptr, nullptr, n}; }
constexpr Step FixedText(unsigned g, int id, const char *t) { return {g, id, Conv::FixedText, nullptr, t}; }
template <size_t n>
constexpr Step FixedBytes(unsigned g, int id, const uint8_t (&b)[n]) {
  return {g, id, Conv::FixedBytes, nullptr, b, n};
}

constexpr unsigned A = kAlways, W = kWebGroup, N = kNetGroup, D = kDisplayGroup, P = kPortGroup,
                   M = kMediaGroup;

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
    Fixed(N, CFG_ITEM_33, 1),
    Fixed(N, CFG_ITEM_39, 1),
    KEY(N, ENCRYPT_MODE, Number),
    KEY(N, CHANNEL, Number),
    KEY(N, WL_MODE, Number),
    KEY(N, WL_REGION, NumberOrZero),
    Fixed(N, CFG_ITEM_38, 1),
    KEY(N, ESSID, Text),
    Fixed(N, CFG_ITEM_40, 0),
    Fixed(N, CFG_ITEM_49, 0),
    Fixed(N, CFG_ITEM_50, 1),
    Fixed(N, CFG_ITEM_51, 0),
    Fixed(N, CFG_ITEM_52, 1),
    KEY(N, BANDWIDTH, Number),
    FixedText(N, CFG_ITEM_42, kItem42Text),
    FixedBytes(N, CFG_ITEM_54, kZeroBytes),
    FixedText(N, CFG_ITEM_43, ""),
    FixedText(N, CFG_ITEM_44, ""),
    FixedText(N, CFG_ITEM_45, ""),
    Fixed(N, CFG_ITEM_48, kItem48Number),
    Fixed(N, CFG_ITEM_46, kItem46Address),
    Fixed(N, CFG_ITEM_47, kItem47Address),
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
    Fixed(N, CFG_ITEM_31, 1),
    Fixed(N, CFG_ITEM_32, 1),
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
    Step{D, CFG_OSD_IP_DISPLAY_CTL, Conv::Number, "OSD_IP_DISPLAY_CTL"},  // the one key without prefix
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
constexpr int kFeatureFieldOffset = 7;  // in the model string
constexpr int kFirstMaskByte = kFeatureFlagCount;

// The 15 flag characters and the 10 bit-mask bytes, from the file.
struct FeatureField {
  uint8_t bytes[kFeatureFieldSize] = {};
};

uint32_t Number(const char *text) { return static_cast<uint32_t>(strtol(text, nullptr, 10)); }

FeatureField BuildFeatureField(const SupportList &list) {
  FeatureField field;
  char value[kValueSize];
  for (int i = 0; i < kFeatureFlagCount; ++i)
    field.bytes[i] = list.Get(kFeatureKeys[i], value) ? static_cast<uint8_t>(value[0]) : '0';
  for (int n = kFirstMaskByte; n < kFeatureFieldSize; ++n) {
    for (int bit = 0; bit < 8; ++bit) {
      char key[32];
      snprintf(key, sizeof key, "DEFAULT_%d_%d_SUPPORT", n, bit);
      if (list.Get(key, value)) field.bytes[n] = static_cast<uint8_t>(field.bytes[n] | (Number(value) & 255) << bit);
    }
  }
  return field;
}

void WriteModel(int id, const char *name, const FeatureField &field) {
  OmCfgValue rec{};
  char *text = reinterpret_cast<char *>(rec.value);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-truncation"  // cut on purpose
  snprintf(text, sizeof rec.value, "%s ", name);
#pragma GCC diagnostic pop
  memcpy(rec.value + kFeatureFieldOffset, field.bytes, sizeof field.bytes);
  OmSysSetCfg(id, rec);
  fprintf(stderr, "model.data.string=%.32s\n", text);
}

void WriteMac(int id, char *text) {
  OmCfgValue rec{};
  mac2arr(&rec, text);
  OmSysSetCfg(id, rec);
  const unsigned char *m = rec.value;
  fprintf(stderr, "mac=%02x:%02x:%02x:%02x:%02x:%02x\n", m[0], m[1], m[2], m[3], m[4], m[5]);
}

void Apply(const Step &s, const SupportList &list, const FeatureField &field) {
  switch (s.conv) {
    case Conv::FixedNumber: WriteNumber(s.id, s.number); return;
    case Conv::FixedText: WriteText(s.id, static_cast<const char *>(s.data)); return;
    case Conv::FixedBytes: WriteBytes(s.id, {static_cast<const uint8_t *>(s.data), s.number}); return;
    default: break;
  }
  char value[kValueSize];
  if (!list.Get(s.key, value)) {
    if (s.conv == Conv::NumberOrZero) WriteNumber(s.id, 0);
    return;  // the item keeps its loaded value
  }
  switch (s.conv) {
    case Conv::Number:
    case Conv::NumberOrZero: WriteNumber(s.id, Number(value)); break;
    case Conv::Address: WriteNumber(s.id, static_cast<uint32_t>(ip2int(value))); break;
    case Conv::Text: WriteText(s.id, value); break;
    case Conv::Model: WriteModel(s.id, value, field); break;
    case Conv::Mac: WriteMac(s.id, value); break;
    default: break;
  }
}

}  // namespace
}  // namespace om::config

extern "C" {

OMCGI_API int OmSetFlashDefaultBySupportConfig(int mask) {
  using namespace om::config;
  if (!LoadImage()) return -1;
  SupportList list;
  if (!list.Read(__LINE__)) return -1;
  const FeatureField field = BuildFeatureField(list);
  for (const Step &s : kSteps)
    if (Selected(mask, s.group)) Apply(s, list, field);
  list.Free();
  return OmSysCfgStore();
}

}  // extern "C"
