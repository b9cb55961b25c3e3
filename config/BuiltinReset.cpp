// Factory reset from the defaults built into the library. The steps are
// one table in the order they are written; order matters where items
// overlap, and unselected groups keep the values loaded from flash.
#include <cstdio>
#include <cstring>

#include "OmCgi.h"
#include "config/CfgWrite.h"
#include "config/ResetGroups.h"

namespace om::config {
namespace {

// Tells Apply what the untyped source pointer of a Step really points at. The cast there trusts
// this value, so a kind and its pointer must agree; the small constructors below pair them, which
// is why rows are best built through those.
enum class From : uint8_t {
  Model,      // DEFAULT_MODEL, a blank and the built-in feature digits
  Byte,       // exported 8-bit default
  Word,       // exported 16-bit default
  Address,    // exported 4-octet IPv4 default, packed
  TextRef,    // exported text reference, read at call time
  TextArray,  // exported fixed-size text
  Number,     // value fixed here
  Text,       // text fixed here
  Bytes,      // raw bytes fixed here
};

// One write of the reset: which mask bits select it, which item it fills and where the value comes
// from. The record owns nothing; source has to point at static storage, because kSteps keeps the
// pointer for the life of the program.
struct Step {
  unsigned group;
  int id;
  From from;
  const void *source = nullptr;
  uint32_t number = 0;  // the value of From::Number, the size of From::Bytes
};

// Keeps the address, not the value, so the default is read when the step runs. The parameter type
// guards the width: a 16-bit default would bind to a temporary, whose address cannot stand in a
// constexpr table, so the mix-up does not compile.
constexpr Step Byte(unsigned g, int id, const uint8_t &v) { return {g, id, From::Byte, &v}; }
constexpr Step Word(unsigned g, int id, const uint16_t &v) { return {g, id, From::Word, &v}; }
// Only an array of exactly four octets binds here, and &v is a pointer to that whole array, the
// type Apply casts back to.
constexpr Step Address(unsigned g, int id, const uint8_t (&v)[4]) { return {g, id, From::Address, &v}; }
// Stores the address of the pointer variable and not of its text. A program that repoints the
// variable before the reset therefore gets its own text written.
constexpr Step Ref(unsigned g, int id, const char *const &v) { return {g, id, From::TextRef, &v}; }
// The size in the parameter type matches the 16 bytes that Apply copies; an array of another size
// is refused at compile time.
constexpr Step Array(unsigned g, int id, const char (&v)[16]) { return {g, id, From::TextArray, v}; }
// The value travels in number and source stays null, so Apply must not dereference source for this
// kind.
constexpr Step Fixed(unsigned g, int id, uint32_t n) { return {g, id, From::Number, nullptr, n}; }
// Here source is the text itself, one level of indirection less than Ref, so what it points at is
// settled at compile time.
constexpr Step FixedText(unsigned g, int id, const char *t) { return {g, id, From::Text, t}; }
// The size is deduced from the array and kept in number, since the void pointer loses it: 64 for
// kZeroBytes, 8 for kPortSet.
template <size_t n>
constexpr Step FixedBytes(unsigned g, int id, const uint8_t (&b)[n]) { return {g, id, From::Bytes, b, n}; }

// The ten feature digits of the built-in model string.
constexpr char kModelFeatures[] = "1001111000";

// Short names to keep the rows readable. Each is a set of bits of which one is enough: mask 0x20
// meets only W (0xE0), while 0x40 meets all five but not kModelGroup (0x80), so the model string
// survives that reset.
constexpr unsigned W = kWebGroup, N = kNetGroup, D = kDisplayGroup, P = kPortGroup, M = kMediaGroup;

// Rows run from top to bottom, and where two items share bytes of the image the later row wins, so
// do not sort or regroup them. The kAlways rows ignore the mask: even a mask of 0 rewrites
// CFG_CMODEL, CFG_IDLE_TIME and CFG_ITEM_0.
constexpr Step kSteps[] = {
    {kModelGroup, CFG_MODEL, From::Model, &DEFAULT_MODEL},
    Ref(kAlways, CFG_CMODEL, DEFAULT_CMODEL),
    // web and system
    Ref(W, CFG_WEB_DOWNLOAD_PASSWORD, DEFAULT_DOWNLOAD_PASSWORD),
    Ref(W, CFG_WEB_TRAINER_PASSWORD, DEFAULT_CONTROL_PASSWORD),
    Ref(W, CFG_WEB_ADMIN_PASSWORD, DEFAULT_ADMIN_PASSWORD),
    Byte(W, CFG_KESTA_VIA_KESTA_ONOFF, DEFAULT_KESTA_VIA_KESTA_ONOFF),
    Array(W, CFG_WEB_DOWNLOAD_ID, DEFAULT_WEB_DOWNLOAD_ID),
    Array(W, CFG_WEB_TRAINER_ID, DEFAULT_WEB_TRAINER_ID),
    Array(W, CFG_WEB_ADMIN_ID, DEFAULT_WEB_ADMIN_ID),
    Byte(W, CFG_SCR_SAV_ONOFF, DEFAULT_SCR_SAV_ONOFF),
    Word(W, CFG_SCR_SAV_INTERVAL, DEFAULT_SCR_SAV_INTERVAL),
    Byte(W, CFG_SYSLOG_ONOFF, DEFAULT_SYSLOG_ONOFF),
    Address(W, CFG_SYSLOG_DES_IP, DEFAULT_SYSLOG_DES_IP),
    Byte(W, CFG_SYSLOG_ACCESS_ONOFF, DEFAULT_SYSLOG_ACCESS_ONOFF),
    Byte(W, CFG_SYSLOG_ERROR_ONOFF, DEFAULT_SYSLOG_ERROR_ONOFF),
    Byte(W, CFG_OSD_IP_ONOFF, DEFAULT_OSD_IP_ONOFF),
    Byte(W, CFG_OSD_SSID_ONOFF, DEFAULT_OSD_SSID_ONOFF),
    Byte(W, CFG_WEB_DIRECT2DOWNLOAD_ONOFF, DEFAULT_WEB_DIRECT2DOWNLOAD_ONOFF),
    FixedText(W, CFG_ITEM_115, ""),
    Byte(W, CFG_OSD_USERNAME_ONOFF, DEFAULT_OSD_USERNAME_ONOFF),
    Byte(W, CFG_OSD_INFORMATION_ONOFF, DEFAULT_OSD_INFORMATION_ONOFF),
    Ref(W, CFG_PJTR_MODEL, DEFAULT_PJTR_MODEL),
    Ref(W, CFG_PJTR_NAME, DEFAULT_PJTR_NAME),
    Ref(W, CFG_PJTR_LOCATION, DEFAULT_PJTR_LOCATION),
    Ref(W, CFG_PJTR_CONTACT, DEFAULT_PJTR_CONTACT),
    Ref(W, CFG_EMAIL_TO, DEFAULT_EMAIL_TO),
    Ref(W, CFG_EMAIL_CC, DEFAULT_EMAIL_CC),
    Ref(W, CFG_EMAIL_FROM, DEFAULT_EMAIL_FROM),
    Ref(W, CFG_EMAIL_SUBJECT, DEFAULT_EMAIL_SUBJECT),
    Ref(W, CFG_SMTP_SERVER, DEFAULT_SMTP_SERVER),
    Ref(W, CFG_SMTP_ID, DEFAULT_SMTP_ID),
    Ref(W, CFG_SMTP_PASSWORD, DEFAULT_SMTP_PASSWORD),
    Byte(W, CFG_EMAIL_ONOFF, DEFAULT_EMAIL_ONOFF),
    Byte(W, CFG_CASE_BULB_DEAD, DEFAULT_CASE_BULB_DEAD),
    Byte(W, CFG_CASE_BULB_TIMEOUT, DEFAULT_CASE_BULB_TIMEOUT),
    Byte(W, CFG_CASE_OVERHEAT, DEFAULT_CASE_OVERHEAT),
    Byte(W, CFG_CASE_ERR_SENSOR, DEFAULT_CASE_ERR_SENSOR),
    Byte(W, CFG_CASE_ERR_SYSFAN, DEFAULT_CASE_ERR_SYSFAN),
    Byte(W, CFG_CASE_ERR_LAMPFAN, DEFAULT_CASE_ERR_LAMPFAN),
    Byte(W, CFG_CASE_ERR_BALLASTFAN, DEFAULT_CASE_ERR_BALLASTFAN),
    Byte(W, CFG_CASE_ERR_OPTICALFAN, DEFAULT_CASE_ERR_OPTICALFAN),
    Byte(W, CFG_CASE_ERR_FANLOCK, DEFAULT_CASE_ERR_FANLOCK),
    Byte(W, CFG_CASE_ERR_LAMPFAIL, DEFAULT_CASE_ERR_LAMPFAIL),
    Byte(W, CFG_WEB_LANGUAGE, DEFAULT_WEB_LANGUAGE),
    Ref(W, CFG_SNMP_SYSCONTACT, DEFAULT_SNMP_SYSCONTACT),
    Ref(W, CFG_SNMP_SYSNAME, DEFAULT_SNMP_SYSNAME),
    Ref(W, CFG_SNMP_SYSLOCATION, DEFAULT_SNMP_SYSLOCATION),
    Ref(W, CFG_SNMP_GENERALASSETTAG, DEFAULT_SNMP_GENERALASSETTAG),
    Ref(W, CFG_SNMP_GENERALSERVICEPERSON, DEFAULT_SNMP_GENERALSERVICEPERSON),
    Ref(W, CFG_SNMP_RWCOMMUNITY, DEFAULT_SNMP_RWCOMMUNITY),
    Ref(W, CFG_CRESTRON_CTRLSYS_IP, DEFAULT_CRESTRON_CTRLSYS_IP),
    Word(W, CFG_CRESTRON_CTRLSYS_ID, DEFAULT_CRESTRON_CTRLSYS_ID),
    Word(W, CFG_CRESTRON_CTRLSYS_PORT, DEFAULT_CRESTRON_CTRLSYS_PORT),
    Byte(W, CFG_CRESTRON_USER_PASSWD_ONOFF, DEFAULT_CRESTRON_USER_PASSWD_ONOFF),
    Byte(W, CFG_CRESTRON_ADMIN_PASSWD_ONOFF, DEFAULT_CRESTRON_ADMIN_PASSWD_ONOFF),
    Ref(W, CFG_CRESTRON_USER_PASSWD, DEFAULT_CRESTRON_USER_PASSWD),
    Ref(W, CFG_CRESTRON_ADMIN_PASSWD, DEFAULT_CRESTRON_ADMIN_PASSWD),
    Ref(W, CFG_CRESTRON_SOURCENAME_01, DEFAULT_CRESTRON_SOURCENAME_01),
    Ref(W, CFG_CRESTRON_SOURCENAME_02, DEFAULT_CRESTRON_SOURCENAME_02),
    Ref(W, CFG_CRESTRON_SOURCENAME_03, DEFAULT_CRESTRON_SOURCENAME_03),
    Ref(W, CFG_CRESTRON_SOURCENAME_04, DEFAULT_CRESTRON_SOURCENAME_04),
    Ref(W, CFG_CRESTRON_SOURCENAME_05, DEFAULT_CRESTRON_SOURCENAME_05),
    Ref(W, CFG_CRESTRON_SOURCENAME_06, DEFAULT_CRESTRON_SOURCENAME_06),
    Ref(W, CFG_CRESTRON_SOURCENAME_07, DEFAULT_CRESTRON_SOURCENAME_07),
    Ref(W, CFG_CRESTRON_SOURCENAME_08, DEFAULT_CRESTRON_SOURCENAME_08),
    Ref(W, CFG_CRESTRON_SOURCENAME_09, DEFAULT_CRESTRON_SOURCENAME_09),
    Ref(W, CFG_CRESTRON_SOURCENAME_10, DEFAULT_CRESTRON_SOURCENAME_10),
    Ref(W, CFG_CRESTRON_SOURCENAME_11, DEFAULT_CRESTRON_SOURCENAME_11),
    Ref(W, CFG_CRESTRON_SOURCENAME_12, DEFAULT_CRESTRON_SOURCENAME_12),
    Ref(W, CFG_CRESTRON_SOURCENAME_13, DEFAULT_CRESTRON_SOURCENAME_13),
    Ref(W, CFG_CRESTRON_SOURCENAME_14, DEFAULT_CRESTRON_SOURCENAME_14),
    Ref(W, CFG_CRESTRON_SOURCENAME_15, DEFAULT_CRESTRON_SOURCENAME_15),
    // network and wireless
    Fixed(N, CFG_ITEM_33, 1),
    Fixed(N, CFG_ITEM_39, 1),
    Byte(N, CFG_ENCRYPT_MODE, DEFAULT_ENCRYPT_MODE),
    Byte(N, CFG_CHANNEL, DEFAULT_CHANNEL),
    Byte(N, CFG_WL_MODE, DEFAULT_WL_MODE),
    Fixed(N, CFG_WL_REGION, 0),
    Fixed(N, CFG_ITEM_38, 1),
    Fixed(N, CFG_ITEM_40, 0),
    Fixed(N, CFG_ITEM_49, 0),
    Fixed(N, CFG_ITEM_50, 1),
    Fixed(N, CFG_ITEM_51, 0),
    Fixed(N, CFG_ITEM_52, 1),
    Byte(N, CFG_BANDWIDTH, DEFAULT_BANDWIDTH),
    Ref(N, CFG_ESSID, DEFAULT_ESSID),
    FixedText(N, CFG_ITEM_42, kItem42Text),
    FixedBytes(N, CFG_ITEM_54, kZeroBytes),
    FixedText(N, CFG_ITEM_43, ""),
    FixedText(N, CFG_ITEM_44, ""),
    FixedText(N, CFG_ITEM_45, ""),
    Fixed(N, CFG_ITEM_48, kItem48Number),
    Fixed(N, CFG_ITEM_46, kItem46Address),
    Fixed(N, CFG_ITEM_47, kItem47Address),
    Byte(N, CFG_APCLIENT_ONOFF, DEFAULT_APCLIENT_ONOFF),
    Byte(N, CFG_APCLIENT_ENCRYPT_MODE, DEFAULT_APCLIENT_ENCRYPT_MODE),
    Ref(N, CFG_APCLIENT_ESSID, DEFAULT_APCLIENT_ESSID),
    Ref(N, CFG_APCLIENT_IBSSID, DEFAULT_APCLIENT_IBSSID),
    Ref(N, CFG_APCLIENT_ENCRYPT_KEY, DEFAULT_APCLIENT_ENCRYPT_KEY),
    Address(N, CFG_IP_ADDRESS, DEFAULT_IP_ADDRESS),
    Address(N, CFG_SUBNET_MASK, DEFAULT_SUBNET_MASK),
    Address(N, CFG_GATEWAY_IP, DEFAULT_GATEWAY_IP),
    Address(N, CFG_DNS_IP, DEFAULT_DNS_IP),
    Byte(N, CFG_GATEKEEPER, DEFAULT_GATEKEEPER),
    Fixed(N, CFG_IP_TYPE, 0),
    Fixed(N, CFG_ITEM_31, 1),
    Fixed(N, CFG_ITEM_32, 1),
    Fixed(N, CFG_DHCP_ENABLE, 0),
    Address(N, CFG_DHCP_START_IP, DEFAULT_DHCP_START_IP),
    Address(N, CFG_DHCP_END_IP, DEFAULT_DHCP_END_IP),
    Address(N, CFG_DHCP_MASK, DEFAULT_DHCP_MASK),
    Address(N, CFG_DHCP_GATEWAY_IP, DEFAULT_DHCP_GATEWAY_IP),
    Address(N, CFG_DHCP_DNS_IP, DEFAULT_DHCP_DNS_IP),
    // display and login
    Fixed(D, CFG_EDID_SUPPORT, 0),
    Byte(D, CFG_REFRESH_RATE, DEFAULT_REFRESH_RATE),
    Byte(D, CFG_COLOR_DEPTH, DEFAULT_COLOR_DEPTH),
    Byte(D, CFG_OUTPUT, DEFAULT_OUTPUT),
    Byte(D, CFG_RESOLUTION, DEFAULT_RESOLUTION),
    Ref(D, CFG_DEVICE_NAME, DEFAULT_DEVICE_NAME),
    Byte(D, CFG_LOGINMODE, DEFAULT_LOGINMODE),
    Ref(D, CFG_UNI_LOGINCODE, DEFAULT_UNI_LOGINCODE),
    Fixed(D, CFG_ITEM_9, 0),
    // port set
    FixedBytes(P, CFG_ITEM_59, kPortSet),
    // media player
    Byte(M, CFG_SORT_TYPE, DEFAULT_SORT_TYPE),
    Byte(M, CFG_AUTORUN, DEFAULT_AUTORUN),
    Byte(M, CFG_REPEAT, DEFAULT_REPEAT),
    Byte(M, CFG_OGUIDE, DEFAULT_OGUIDE),
    Word(M, CFG_INTERVAL_TIME, DEFAULT_INTERVAL_TIME),
    Byte(M, CFG_LANG, DEFAULT_LANG),
    Byte(M, CFG_PtG_VIEW_MODE, DEFAULT_PtG_VIEW_MODE),
    Byte(M, CFG_PtG_PHOTO_SCALE, DEFAULT_PtG_PHOTO_SCALE),
    Byte(M, CFG_PtG_VIDEO_SCALE, DEFAULT_PtG_VIDEO_SCALE),
    // always, last
    Fixed(kAlways, CFG_IDLE_TIME, kIdleTime),
    Fixed(kAlways, CFG_ITEM_0, 0),
};

// Carries out one step by casting source back to the type its kind stands for. The result lands in
// gOmSysCfg in memory only, and the group is not looked at, so the caller has to test it first.
void Apply(const Step &s) {
  switch (s.from) {
    case From::Model: {
      char model[256];
      // The source is the address of the DEFAULT_MODEL pointer, hence the double indirection. With
      // "ZNT500" the result is "ZNT500 1001111000", 17 characters; a longer name is cut at 255,
      // which can cost it the digits.
      snprintf(model, sizeof model, "%s %s", *static_cast<const char *const *>(s.source), kModelFeatures);
      WriteText(s.id, model);
      break;
    }
    case From::Byte: WriteNumber(s.id, *static_cast<const uint8_t *>(s.source)); break;
    // The value widens to 32 bits and the item table decides how many bytes are kept: 41794 is
    // 0xA342, the record starts 42 A3 00 00, and a two-byte item takes 42 A3.
    case From::Word: WriteNumber(s.id, *static_cast<const uint16_t *>(s.source)); break;
    case From::Address:
      // The first octet becomes the top byte, but the number is stored low byte first: the mask
      // 255, 255, 255, 0 packs to 0xFFFFFF00 and lies in the image as 00 FF FF FF.
      WriteNumber(s.id, PackIpv4(*static_cast<const uint8_t(*)[4]>(s.source)));
      break;
    // The pointer is fetched at this moment, so it must not be null by then: WriteText measures
    // the text with strnlen at once.
    case From::TextRef: WriteText(s.id, *static_cast<const char *const *>(s.source)); break;
    case From::TextArray: {
      // A 16-byte array need not be terminated; never read past it.
      char text[17] = {};
      // The seventeenth byte of the buffer stays zero and ends the text even when all 16 source
      // bytes are in use.
      std::memcpy(text, s.source, 16);
      WriteText(s.id, text);
      break;
    }
    case From::Number: WriteNumber(s.id, s.number); break;
    // WriteText starts from a zeroed record, so a text shorter than its item also clears the rest
    // of it and no tail of an older value remains.
    case From::Text: WriteText(s.id, static_cast<const char *>(s.source)); break;
    case From::Bytes:
      // WriteBytes pads with zeros in the same way, and the item's table length, not this size,
      // decides how much reaches the image.
      WriteBytes(s.id, {static_cast<const uint8_t *>(s.source), s.number});
      break;
  }
}

}  // namespace
}  // namespace om::config

extern "C" {

// Loads the image, overwrites the selected items and stores it with a single save at the end.
// Returns -1 when the load fails, before any step has run or anything is stored; otherwise the
// result is that of OmSysCfgStore.
OMCGI_API int OmSysCfgSetDefault(int mask) {
  using namespace om::config;
  // The load replaces what gOmSysCfg held, so changes made in memory but not yet stored are lost
  // here.
  if (!LoadImage()) return -1;
  for (const Step &s : kSteps)
    if (Selected(mask, s.group)) Apply(s);
  return OmSysCfgStore();
}

}  // extern "C"
