// The factory reset from the support file by the rules of its key list:
// the feature field, the model string, the MAC address, the selected
// groups in their order, each value converted by the kind of its item.
// The item layout is the stored format's, as the item tests write it out.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "OmCgi.h"
#include "model/Models.h"

namespace ommodel {
namespace {

// Where one configuration item lies in the stored image: a byte offset, a length in bytes, and a
// type that picks the conversion. Types 0 and 1 take one byte, 2 and 3 two, 4 and 5 four; above 5
// the item is text.
struct Layout {
  int id, offset, length, type;
};
constexpr Layout kLayout[] = {
#include "../tests/items/ExpectedItems.inc"
};

// Linear search by id, the first match winning. An id that the table lacks aborts the run, so no
// caller has to handle a missing layout and no write goes to a made-up offset.
const Layout &ItemOf(int id) {
  for (const Layout &l : kLayout)
    if (l.id == id) return l;
  std::abort();
}

// What a step does to its item. kKey leaves the item's old bytes in place when the key is absent,
// while kKeyOrZero writes the number 0 then; the other kinds read no key at all.
enum class Op { kKey, kKeyOrZero, kNumber, kEmptyText, kZeros, kBuiltin42 };
// One write of the reset. key is null for the kinds that look nothing up, and number counts for
// kNumber alone. It is long long so that a value such as 0xC0A8640A stays positive.
struct Step {
  Op op;
  const char *key;
  int item;
  long long number;
};
// These small builders fill the fields a kind does not use with null or 0, so that the lists below
// read as one line per item.
Step Key(const char *k, int item) { return {Op::kKey, k, item, 0}; }
Step KeyOrZero(const char *k, int item) { return {Op::kKeyOrZero, k, item, 0}; }
Step Number(int item, long long n) { return {Op::kNumber, nullptr, item, n}; }
Step EmptyText(int item) { return {Op::kEmptyText, nullptr, item, 0}; }
Step Zeros(int item) { return {Op::kZeros, nullptr, item, 0}; }
Step Builtin42() { return {Op::kBuiltin42, nullptr, CFG_ITEM_42, 0}; }

// Run from top to bottom. The order shows in the error text, since every lookup appends its
// messages as it happens, so moving an entry can change the result even when the image stays the
// same.
const std::vector<Step> kWeb = {
    Key("DEFAULT_WEB_SUPERIOR_PASSWORD", CFG_WEB_SUPERIOR_PASSWORD),
    Key("DEFAULT_WEB_DOWNLOAD_PASSWORD", CFG_WEB_DOWNLOAD_PASSWORD),
    Key("DEFAULT_WEB_TRAINER_PASSWORD", CFG_WEB_TRAINER_PASSWORD),
    Key("DEFAULT_WEB_ADMIN_PASSWORD", CFG_WEB_ADMIN_PASSWORD),
    Key("DEFAULT_KESTA_VIA_KESTA_ONOFF", CFG_KESTA_VIA_KESTA_ONOFF),
    Key("DEFAULT_WEB_DOWNLOAD_ID", CFG_WEB_DOWNLOAD_ID),
    Key("DEFAULT_WEB_TRAINER_ID", CFG_WEB_TRAINER_ID),
    Key("DEFAULT_WEB_ADMIN_ID", CFG_WEB_ADMIN_ID),
    Key("DEFAULT_SCR_SAV_ONOFF", CFG_SCR_SAV_ONOFF),
    Key("DEFAULT_SCR_SAV_INTERVAL", CFG_SCR_SAV_INTERVAL),
    Key("DEFAULT_SYSLOG_ONOFF", CFG_SYSLOG_ONOFF),
    Key("DEFAULT_SYSLOG_DES_IP", CFG_SYSLOG_DES_IP),
    Key("DEFAULT_SYSLOG_ACCESS_ONOFF", CFG_SYSLOG_ACCESS_ONOFF),
    Key("DEFAULT_SYSLOG_ERROR_ONOFF", CFG_SYSLOG_ERROR_ONOFF),
    Key("DEFAULT_OSD_IP_ONOFF", CFG_OSD_IP_ONOFF),
    Key("DEFAULT_OSD_SSID_ONOFF", CFG_OSD_SSID_ONOFF),
    Key("DEFAULT_OSD_INFORMATION_ONOFF", CFG_OSD_INFORMATION_ONOFF),
    Key("DEFAULT_OSD_FONT_SIZE", CFG_OSD_FONT_SIZE),
    Key("DEFAULT_WEB_DIRECT2DOWNLOAD_ONOFF", CFG_WEB_DIRECT2DOWNLOAD_ONOFF),
    EmptyText(CFG_ITEM_115),
    Key("DEFAULT_OSD_USERNAME_ONOFF", CFG_OSD_USERNAME_ONOFF),
    Key("DEFAULT_UNDER_SCAN", CFG_UNDER_SCAN),
    Key("DEFAULT_OSD_IMAGE_OPTION", CFG_OSD_IMAGE_OPTION),
    Key("DEFAULT_PJTR_MODEL", CFG_PJTR_MODEL),
    Key("DEFAULT_PJTR_NAME", CFG_PJTR_NAME),
    Key("DEFAULT_PJTR_LOCATION", CFG_PJTR_LOCATION),
    Key("DEFAULT_PJTR_CONTACT", CFG_PJTR_CONTACT),
    Key("DEFAULT_EMAIL_TO", CFG_EMAIL_TO),
    Key("DEFAULT_EMAIL_CC", CFG_EMAIL_CC),
    Key("DEFAULT_EMAIL_FROM", CFG_EMAIL_FROM),
    Key("DEFAULT_EMAIL_SUBJECT", CFG_EMAIL_SUBJECT),
    Key("DEFAULT_SMTP_SERVER", CFG_SMTP_SERVER),
    Key("DEFAULT_SMTP_ID", CFG_SMTP_ID),
    Key("DEFAULT_SMTP_PASSWORD", CFG_SMTP_PASSWORD),
    Key("DEFAULT_EMAIL_ONOFF", CFG_EMAIL_ONOFF),
    Key("DEFAULT_CASE_BULB_DEAD", CFG_CASE_BULB_DEAD),
    Key("DEFAULT_CASE_BULB_TIMEOUT", CFG_CASE_BULB_TIMEOUT),
    Key("DEFAULT_CASE_OVERHEAT", CFG_CASE_OVERHEAT),
    Key("DEFAULT_CASE_ERR_SENSOR", CFG_CASE_ERR_SENSOR),
    Key("DEFAULT_CASE_ERR_SYSFAN", CFG_CASE_ERR_SYSFAN),
    Key("DEFAULT_CASE_ERR_LAMPFAN", CFG_CASE_ERR_LAMPFAN),
    Key("DEFAULT_CASE_ERR_BALLASTFAN", CFG_CASE_ERR_BALLASTFAN),
    Key("DEFAULT_CASE_ERR_OPTICALFAN", CFG_CASE_ERR_OPTICALFAN),
    Key("DEFAULT_CASE_ERR_FANLOCK", CFG_CASE_ERR_FANLOCK),
    Key("DEFAULT_CASE_ERR_LAMPFAIL", CFG_CASE_ERR_LAMPFAIL),
    Key("DEFAULT_WEB_LANGUAGE", CFG_WEB_LANGUAGE),
    Key("DEFAULT_SNMP_ONOFF", CFG_SNMP_ONOFF),
    Key("DEFAULT_SNMP_SYSCONTACT", CFG_SNMP_SYSCONTACT),
    Key("DEFAULT_SNMP_SYSNAME", CFG_SNMP_SYSNAME),
    Key("DEFAULT_SNMP_SYSLOCATION", CFG_SNMP_SYSLOCATION),
    Key("DEFAULT_SNMP_GENERALASSETTAG", CFG_SNMP_GENERALASSETTAG),
    Key("DEFAULT_SNMP_GENERALSERVICEPERSON", CFG_SNMP_GENERALSERVICEPERSON),
    Key("DEFAULT_SNMP_RWCOMMUNITY", CFG_SNMP_RWCOMMUNITY),
    Key("DEFAULT_SNMP_USER_NAME", CFG_SNMP_USER_NAME),
    Key("DEFAULT_SNMP_AUTH_PASSWORD", CFG_SNMP_AUTH_PASSWORD),
    Key("DEFAULT_SNMP_PRIV_PASSWORD", CFG_SNMP_PRIV_PASSWORD),
    Key("DEFAULT_SNMPTRAPHOST", CFG_SNMPTRAPHOST),
    Key("DEFAULT_CRESTRON_CTRLSYS_IP", CFG_CRESTRON_CTRLSYS_IP),
    Key("DEFAULT_CRESTRON_CTRLSYS_ID", CFG_CRESTRON_CTRLSYS_ID),
    Key("DEFAULT_CRESTRON_CTRLSYS_PORT", CFG_CRESTRON_CTRLSYS_PORT),
    Key("DEFAULT_CRESTRON_USER_PASSWD_ONOFF", CFG_CRESTRON_USER_PASSWD_ONOFF),
    Key("DEFAULT_CRESTRON_ADMIN_PASSWD_ONOFF", CFG_CRESTRON_ADMIN_PASSWD_ONOFF),
    Key("DEFAULT_CRESTRON_USER_PASSWD", CFG_CRESTRON_USER_PASSWD),
    Key("DEFAULT_CRESTRON_ADMIN_PASSWD", CFG_CRESTRON_ADMIN_PASSWD),
    Key("DEFAULT_CRESTRON_SOURCENAME_01", CFG_CRESTRON_SOURCENAME_01),
    Key("DEFAULT_CRESTRON_SOURCENAME_02", CFG_CRESTRON_SOURCENAME_02),
    Key("DEFAULT_CRESTRON_SOURCENAME_03", CFG_CRESTRON_SOURCENAME_03),
    Key("DEFAULT_CRESTRON_SOURCENAME_04", CFG_CRESTRON_SOURCENAME_04),
    Key("DEFAULT_CRESTRON_SOURCENAME_05", CFG_CRESTRON_SOURCENAME_05),
    Key("DEFAULT_CRESTRON_SOURCENAME_06", CFG_CRESTRON_SOURCENAME_06),
    Key("DEFAULT_CRESTRON_SOURCENAME_07", CFG_CRESTRON_SOURCENAME_07),
    Key("DEFAULT_CRESTRON_SOURCENAME_08", CFG_CRESTRON_SOURCENAME_08),
    Key("DEFAULT_CRESTRON_SOURCENAME_09", CFG_CRESTRON_SOURCENAME_09),
    Key("DEFAULT_CRESTRON_SOURCENAME_10", CFG_CRESTRON_SOURCENAME_10),
    Key("DEFAULT_CRESTRON_SOURCENAME_11", CFG_CRESTRON_SOURCENAME_11),
    Key("DEFAULT_CRESTRON_SOURCENAME_12", CFG_CRESTRON_SOURCENAME_12),
    Key("DEFAULT_CRESTRON_SOURCENAME_13", CFG_CRESTRON_SOURCENAME_13),
    Key("DEFAULT_CRESTRON_SOURCENAME_14", CFG_CRESTRON_SOURCENAME_14),
    Key("DEFAULT_CRESTRON_SOURCENAME_15", CFG_CRESTRON_SOURCENAME_15),
    Key("DEFAULT_SLIDES_ENABLE", CFG_SLIDES_ENABLE),
    Key("DEFAULT_SLIDES_PROTECT", CFG_SLIDES_PROTECT),
    Key("DEFAULT_SLIDES_SECOND", CFG_SLIDES_SECOND),
    Key("DEFAULT_SLIDES_PASSWORD", CFG_SLIDES_PASSWORD),
    Key("DEFAULT_SLIDES_CODE", CFG_SLIDES_CODE),
    Key("DEFAULT_CRESTRON_POWER_TIMEOUT", CFG_CRESTRON_POWER_TIMEOUT),
    Key("DEFAULT_CRESTRON_CTRLSYS_HOST", CFG_CRESTRON_CTRLSYS_HOST),
    Key("DEFAULT_CRESTRON_CTRLDEV_HOST", CFG_CRESTRON_CTRLDEV_HOST),
    Key("DEFAULT_CRESTRON_AUTOMATIC_POWER", CFG_CRESTRON_AUTOMATIC_POWER),
    Key("DEFAULT_PJLINKPASSWD_ONOFF", CFG_PJLINKPASSWD_ONOFF),
    Key("DEFAULT_PJLINKPASSWD", CFG_PJLINKPASSWD),
    Key("DEFAULT_NCC_CONTROL", CFG_NCC_CONTROL),
    Key("DEFAULT_SYSLOG_ERROR_CODE", CFG_SYSLOG_ERROR_CODE),
    Key("DEFAULT_OSD_OVERLAY", CFG_OSD_OVERLAY),
};
// Mixes values from the file with fixed ones. CFG_WL_REGION is the one item here that falls back
// to 0 when its key is absent. CFG_SNMPTRAPHOST is in kWeb as well, so with both groups selected
// it is looked up and written twice, from the same key.
const std::vector<Step> kNetwork = {
    Number(CFG_ITEM_33, 1),
    Number(CFG_ITEM_39, 1),
    Key("DEFAULT_ENCRYPT_MODE", CFG_ENCRYPT_MODE),
    Key("DEFAULT_CHANNEL", CFG_CHANNEL),
    Key("DEFAULT_WL_MODE", CFG_WL_MODE),
    KeyOrZero("DEFAULT_WL_REGION", CFG_WL_REGION),
    Number(CFG_ITEM_38, 1),
    Key("DEFAULT_ESSID", CFG_ESSID),
    Number(CFG_ITEM_40, 0),
    Number(CFG_ITEM_49, 0),
    Number(CFG_ITEM_50, 1),
    Number(CFG_ITEM_51, 0),
    Number(CFG_ITEM_52, 1),
    Key("DEFAULT_BANDWIDTH", CFG_BANDWIDTH),
    Builtin42(),
    Zeros(CFG_ITEM_54),
    EmptyText(CFG_ITEM_43),
    EmptyText(CFG_ITEM_44),
    EmptyText(CFG_ITEM_45),
    Number(CFG_ITEM_48, 1812),
    Number(CFG_ITEM_46, 0xC0A8640A),
    Number(CFG_ITEM_47, 0x7F000001),
    Key("DEFAULT_APCLIENT_ONOFF", CFG_APCLIENT_ONOFF),
    Key("DEFAULT_APCLIENT_ENCRYPT_MODE", CFG_APCLIENT_ENCRYPT_MODE),
    Key("DEFAULT_APCLIENT_ESSID", CFG_APCLIENT_ESSID),
    Key("DEFAULT_APCLIENT_IBSSID", CFG_APCLIENT_IBSSID),
    Key("DEFAULT_APCLIENT_ENCRYPT_KEY", CFG_APCLIENT_ENCRYPT_KEY),
    Key("DEFAULT_IP_TYPE", CFG_IP_TYPE),
    Key("DEFAULT_IP_ADDRESS", CFG_IP_ADDRESS),
    Key("DEFAULT_SUBNET_MASK", CFG_SUBNET_MASK),
    Key("DEFAULT_GATEWAY_IP", CFG_GATEWAY_IP),
    Key("DEFAULT_DNS_IP", CFG_DNS_IP),
    Key("DEFAULT_GATEKEEPER", CFG_GATEKEEPER),
    Key("DEFAULT_DOMAIN_NAME", CFG_DOMAIN_NAME),
    Key("DEFAULT_FTPSERVER_URL", CFG_FTPSERVER_URL),
    Key("DEFAULT_FTPSERVER_PORT", CFG_FTPSERVER_PORT),
    Key("DEFAULT_FTPCLIENT_ACCOUNT", CFG_FTPCLIENT_ACCOUNT),
    Key("DEFAULT_FTPCLIENT_PASSWORD", CFG_FTPCLIENT_PASSWORD),
    Key("DEFAULT_SNMPTRAPHOST", CFG_SNMPTRAPHOST),
    Number(CFG_ITEM_31, 1),
    Number(CFG_ITEM_32, 1),
    Key("DEFAULT_DHCP_ENABLE", CFG_DHCP_ENABLE),
    Key("DEFAULT_DHCP_START_IP", CFG_DHCP_START_IP),
    Key("DEFAULT_DHCP_END_IP", CFG_DHCP_END_IP),
    Key("DEFAULT_DHCP_MASK", CFG_DHCP_MASK),
    Key("DEFAULT_DHCP_GATEWAY_IP", CFG_DHCP_GATEWAY_IP),
    Key("DEFAULT_DHCP_DNS_IP", CFG_DHCP_DNS_IP),
};
// Unlike the other entries, the last key has no DEFAULT_ prefix; it is looked up exactly as
// written.
const std::vector<Step> kDisplay = {
    Key("DEFAULT_EDID_SUPPORT", CFG_EDID_SUPPORT),
    Key("DEFAULT_REFRESH_RATE", CFG_REFRESH_RATE),
    Key("DEFAULT_COLOR_DEPTH", CFG_COLOR_DEPTH),
    Key("DEFAULT_OUTPUT", CFG_OUTPUT),
    Key("DEFAULT_RESOLUTION", CFG_RESOLUTION),
    Key("DEFAULT_DEVICE_NAME", CFG_DEVICE_NAME),
    Key("DEFAULT_LOGINMODE", CFG_LOGINMODE),
    Key("DEFAULT_UNI_LOGINCODE", CFG_UNI_LOGINCODE),
    Key("DEFAULT_CALBX0", CFG_CALBX0),
    Key("DEFAULT_CALBY0", CFG_CALBY0),
    Key("DEFAULT_CALBX1", CFG_CALBX1),
    Key("DEFAULT_CALBY1", CFG_CALBY1),
    Key("DEFAULT_UNDER_SCX0", CFG_UNDER_SCX0),
    Key("DEFAULT_UNDER_SCY0", CFG_UNDER_SCY0),
    Key("DEFAULT_UNDER_SCX1", CFG_UNDER_SCX1),
    Key("DEFAULT_UNDER_SCY1", CFG_UNDER_SCY1),
    Number(CFG_ITEM_9, 0),
    Key("OSD_IP_DISPLAY_CTL", CFG_OSD_IP_DISPLAY_CTL),
};
// Has no mask bit of its own: it runs when 0x80 or 0x40 is set, and those bits select the other
// groups too.
const std::vector<Step> kMedia = {
    Key("DEFAULT_SORT_TYPE", CFG_SORT_TYPE),
    Key("DEFAULT_AUTORUN", CFG_AUTORUN),
    Key("DEFAULT_REPEAT", CFG_REPEAT),
    Key("DEFAULT_OGUIDE", CFG_OGUIDE),
    Key("DEFAULT_INTERVAL_TIME", CFG_INTERVAL_TIME),
    Key("DEFAULT_LANG", CFG_LANG),
    Key("DEFAULT_PtG_VIEW_MODE", CFG_PtG_VIEW_MODE),
    Key("DEFAULT_PtG_PHOTO_SCALE", CFG_PtG_PHOTO_SCALE),
    Key("DEFAULT_PtG_VIDEO_SCALE", CFG_PtG_VIDEO_SCALE),
    Key("DEFAULT_PtG_VIDEO_PLAY_MODE", CFG_PtG_VIDEO_PLAY_MODE),
    Key("DEFAULT_PtG_MUSIC_PLAY_MODE", CFG_PtG_MUSIC_PLAY_MODE),
};
// The position in this array is the position of the flag in the feature field and in the refreshed
// model string, so reordering it moves flags between features. Both loops over it count to 15 by a
// literal, which has to follow any change of size.
constexpr const char *kFeatureKeys[] = {
    "PNS_SUPPORT",     "VIDEO_SUPPORT",   "Z2TV_SUPPORT",      "OMZC_SUPPORT",    "CE_SUPPORT",
    "MAC_SUPPORT",     "SPLIT_SUPPORT",   "LINUX_SUPPORT",     "PTG_SUPPORT",     "PREBUFFER_SUPPORT",
    "WINDOWS_SUPPORT", "IOS_SUPPORT",     "ANDROID_SUPPORT",   "BLACKBERRY_SUPPORT", "WIFIDOC_SUPPORT"};

// Items whose text goes through Ip2int before it is stored as a number. Id 24 lies between the two
// ranges but is not one of them.
bool IsPacked(int id) { return (id >= 20 && id <= 23) || (id >= 25 && id <= 29) || id == 110; }

// Applies steps to an image and gathers the messages on the way. It owns nothing: the image, the
// error text and the key list are references, so all three must outlive it and writes show at once
// in the caller's result.
class Reset {
 public:
  Reset(std::string &image, std::string &err, const List &list) : image_(image), err_(err), list_(list) {}

  // The value of a key into a 512-byte buffer, as the lookup gives it.
  std::optional<std::string> Value(const char *key) {
    // The messages are kept even when the lookup fails. Failure gives nullopt, which differs from
    // a key present with an empty value: callers skip or default the first, but convert the
    // second.
    const Lookup l = ConfigValue(list_, key, 512);
    err_ += l.err;
    if (l.rc != 0) return std::nullopt;
    return CText(l.out);
  }

  // Stores the low bytes of n, lowest first, at the width the type gives; the item's length is not
  // consulted. 1812 is 0x0714, so a two-byte item gets 14 07. Higher bytes are dropped: 300 in a
  // one-byte item becomes 44.
  void PutNumber(int id, long long n) {
    const Layout &l = ItemOf(id);
    const int width = l.type <= 1 ? 1 : l.type <= 3 ? 2 : 4;
    // The shift works on the unsigned value, so a negative number is stored in two's complement:
    // -1 fills the item with FF bytes.
    for (int i = 0; i < width; ++i) image_[static_cast<std::size_t>(l.offset + i)] = static_cast<char>((static_cast<unsigned long long>(n) >> (8 * i)) & 0xFF);
  }
  // A text cut to the item's length and followed by zero bytes.
  void PutText(int id, const std::string &text) {
    // The whole item is written, so nothing of a longer old text remains. A text as long as the
    // item or longer leaves no room for a zero byte, and readers have to stop at the length.
    const Layout &l = ItemOf(id);
    for (int i = 0; i < l.length; ++i)
      image_[static_cast<std::size_t>(l.offset + i)] = static_cast<std::size_t>(i) < text.size() ? text[static_cast<std::size_t>(i)] : '\0';
  }
  // Unlike PutText this does not pad: bytes of the item beyond n keep what the image held.
  void PutBytes(int id, const unsigned char *bytes, int n) {
    const Layout &l = ItemOf(id);
    for (int i = 0; i < n && i < l.length; ++i) image_[static_cast<std::size_t>(l.offset + i)] = static_cast<char>(bytes[i]);
  }

  void Convert(int id, const std::string &value) {
    const Layout &l = ItemOf(id);
    if (id == CFG_NET_MAC) {
      const Mac m = Mac2arr(value);
      err_ += m.err;
      PutBytes(id, m.bytes, 6);
    } else if (IsPacked(id)) {
      PutNumber(id, Ip2int(value));
    } else if (l.type <= 5) {
      // strtol takes the leading number and ignores the rest: "12ab" gives 12, and a text without
      // a leading number gives 0.
      PutNumber(id, std::strtol(value.c_str(), nullptr, 10));
    } else {
      PutText(id, value);
    }
  }

  void Run(const Step &s) {
    switch (s.op) {
      case Op::kKey:
        if (auto v = Value(s.key)) Convert(s.item, *v);
        break;
      case Op::kKeyOrZero:
        if (auto v = Value(s.key))
          Convert(s.item, *v);
        else
          PutNumber(s.item, 0);
        break;
      case Op::kNumber: PutNumber(s.item, s.number); break;
      case Op::kEmptyText: PutText(s.item, ""); break;
      // Same effect as kEmptyText, because PutText fills the item with zero bytes up to its
      // length.
      case Op::kZeros: PutText(s.item, ""); break;
      case Op::kBuiltin42: PutText(s.item, OMCGI_MODEL_ITEM_42); break;
    }
  }

 private:
  std::string &image_;
  std::string &err_;
  const List &list_;
};

}  // namespace

// Builds the feature field, then writes the model and the MAC address if their mask bits ask for
// it, three items in any case, the selected groups, and two last items in any case. Even a mask of
// 0 therefore changes the image. The image comes in by value, so the caller's copy stays as it
// was.
SupportReset SupportDefaults(const Text &file, int mask, std::string image) {
  SupportReset r;
  r.image = image;
  // The image was copied into the result before this test, so a missing file returns it unchanged.
  if (!file) {
    r.rc = -1;
    r.err = "No such file or directory. (/etc/content/support.conf)\n";
    // The source file and line of the failed call are the library's own.
    r.failed = true;
    return r;
  }
  List list;
  AddFile(list, *file);
  Reset reset(r.image, r.err, list);

  // The feature field, built before anything is written.
  unsigned char feature[25] = {};
  // One character per key: an absent key gives the character '0', an empty value a zero byte, and
  // any other value its first character.
  for (int i = 0; i < 15; ++i) {
    const auto v = reset.Value(kFeatureKeys[i]);
    feature[i] = static_cast<unsigned char>(v ? (v->empty() ? '\0' : (*v)[0]) : '0');
  }
  // Bytes 15 to 24 are built from eight keys each, such as DEFAULT_15_0_SUPPORT for bit 0 of byte
  // 15. These 80 lookups happen whatever the mask, so their messages come before those of the
  // groups.
  for (int n = 15; n <= 24; ++n) {
    for (int b = 0; b < 8; ++b) {
      char key[32];
      std::snprintf(key, sizeof key, "DEFAULT_%d_%d_SUPPORT", n, b);
      if (const auto v = reset.Value(key)) {
        const long value = std::strtol(v->c_str(), nullptr, 10);
        // The value is shifted as a number, not reduced to one bit: at b = 3 a 1 sets 0x08, but a
        // 3 sets 0x18. Bits pushed past the byte are dropped, so a 3 at b = 7 leaves 0x80. An
        // absent key sets nothing.
        feature[n] = static_cast<unsigned char>((feature[n] | ((static_cast<unsigned long>(value) & 255) << b)) & 0xFF);
      }
    }
  }

  if (mask & 0x80) {
    // Without DEFAULT_MODEL the stored model, feature bytes included, stays as it was.
    if (const auto model = reset.Value("DEFAULT_MODEL")) {
      unsigned char item[32] = {};
      const std::string head = *model + " ";
      // The model and its space get the first 7 bytes, and the 25 feature bytes fill the other 25
      // of 32. "AB" gives "AB " and four zero bytes; a model of 7 characters or more loses the
      // space.
      for (std::size_t i = 0; i < 7 && i < head.size(); ++i) item[i] = static_cast<unsigned char>(head[i]);
      std::memcpy(item + 7, feature, 25);
      reset.PutBytes(CFG_MODEL, item, 32);
      // The item need not hold a zero byte, hence the bound of 32. The message ends at the first
      // zero byte, so for the model "AB" it shows "AB " without any flags.
      r.err += "model.data.string=" + std::string(reinterpret_cast<char *>(item), strnlen(reinterpret_cast<char *>(item), 32)) + "\n";
    }
  }
  if (mask & 0x100) {
    if (const auto mac = reset.Value("DEFAULT_NET_MAC")) {
      reset.Convert(CFG_NET_MAC, *mac);
      const Layout &l = ItemOf(CFG_NET_MAC);
      char line[64];
      // Read back from the image after Convert has written it, so the message shows the stored
      // bytes and not the text of the key.
      const auto *b = reinterpret_cast<const unsigned char *>(r.image.data() + l.offset);
      std::snprintf(line, sizeof line, "mac=%02x:%02x:%02x:%02x:%02x:%02x\n", b[0], b[1], b[2], b[3], b[4], b[5]);
      r.err += line;
    }
  }
  reset.Run(Key("DEFAULT_CMODEL", CFG_CMODEL));
  reset.Run(Key("DEFAULT_MANUFACT_FLAG", CFG_MANUFACT_FLAG));
  reset.Run(Number(CFG_ITEM_185, 0));
  // A group runs when the mask shares any bit with its test value. 0x20 selects kWeb alone, 0x10
  // kNetwork, 0x08 kDisplay and 0x04 the fixed bytes, while 0x80 or 0x40 selects all five. 0x100
  // selects none of them.
  const std::pair<int, const std::vector<Step> *> groups[] = {
      {0xE0, &kWeb}, {0xD0, &kNetwork}, {0xC8, &kDisplay}, {0xC4, nullptr}, {0xC0, &kMedia}};
  for (const auto &[test, steps] : groups) {
    if ((mask & test) == 0) continue;
    // The null entry stands for the group that has no step list; it writes eight fixed bytes, in
    // its place between kDisplay and kMedia.
    if (steps == nullptr) {
      const unsigned char ports[8] = {0xBB, 0x01, 0x90, 0x1F, 0x11, 0x04, 0x00, 0x00};
      reset.PutBytes(CFG_ITEM_59, ports, 8);
      continue;
    }
    for (const Step &s : *steps) reset.Run(s);
  }
  reset.Run(Key("DEFAULT_IDLE_TIME", CFG_IDLE_TIME));
  reset.Run(Number(CFG_ITEM_0, 0));
  return r;
}

// Rebuilds the model string from the file and writes it only when it differs from the stored one.
// After a reset with a 6-character model, all 15 flags present and not empty, and byte 15 zero,
// the stored text is 6 + 1 + 15 = 22 characters and matches, so nothing is written.
Refresh FeatureRefresh(const Text &file, std::string image) {
  Refresh r;
  r.image = image;
  if (!file) {
    r.rc = -1;
    r.failed = true;
    r.err = "No such file or directory. (/etc/content/support.conf)\n";
    return r;
  }
  List list;
  AddFile(list, *file);
  Reset reset(r.image, r.err, list);
  // The flags as a text: an absent key leaves a zero byte, which ends it.
  char flags[16] = {};
  // Here an absent key ends the text, where the reset puts '0' and goes on. With the third key
  // absent only the first two flags reach the candidate, whatever the later keys hold.
  for (int i = 0; i < 15; ++i) {
    if (const auto v = reset.Value(kFeatureKeys[i])) flags[i] = v->empty() ? '\0' : (*v)[0];
  }
  const auto model = reset.Value("DEFAULT_MODEL");
  // Set before the model is tested, so a file without DEFAULT_MODEL returns with stored true and
  // the image unchanged.
  r.stored = true;
  if (!model) return r;
  const std::string candidate = (*model + " " + std::string(flags)).substr(0, 255);
  // The stored model string read back as a terminated text of at most 32.
  const Layout &l = ItemOf(CFG_MODEL);
  // Cut by the item's length first, since a full item has no zero byte and the text would
  // otherwise run on into the next bytes of the image.
  const std::string item = r.image.substr(static_cast<std::size_t>(l.offset), static_cast<std::size_t>(l.length));
  const std::string stored = CText(item);
  r.err += "<< Open Wifi Doc flag >>\n";
  r.err += "get support resetDoc=" + candidate + "\n";
  r.err += "not defult  resetDoc=" + stored + "\n";
  // The three messages above are already in err, so an unchanged model still reports both strings.
  if (candidate == stored) {
    r.stored = false;
    return r;
  }
  r.err += "######reset now #######\n";
  // PutText cuts the candidate to the item's length and clears the rest, so the feature bytes a
  // reset stored behind the flags are not kept.
  reset.PutText(CFG_MODEL, candidate);
  return r;
}

}  // namespace ommodel
