// The built-in defaults and the constants shared by the device's pages.
// They are exported data: programs show and compare them, and may repoint
// the text references before a reset.
#include "OmCgi.h"

// The factory credentials and item 42's text come from the build, so that
// a product build sets its own (see the README).
#ifndef OMCGI_DEFAULT_CONTROL_PASSWORD
#error "OMCGI_DEFAULT_CONTROL_PASSWORD must be defined by the build"
#endif
#ifndef OMCGI_DEFAULT_ADMIN_PASSWORD
#error "OMCGI_DEFAULT_ADMIN_PASSWORD must be defined by the build"
#endif
#ifndef OMCGI_DEFAULT_UNI_LOGINCODE
#error "OMCGI_DEFAULT_UNI_LOGINCODE must be defined by the build"
#endif

extern "C" {

// The name alone: the built-in reset adds a blank and the feature digits when it writes CFG_MODEL,
// so digits put here would appear twice.
const char *DEFAULT_MODEL = "ZNT500";
// Written by a step that ignores the mask, so every built-in reset puts this text back, whichever
// groups were asked for.
const char *DEFAULT_CMODEL = "ZNT";

// Web and system.
const char *DEFAULT_DOWNLOAD_PASSWORD = "";
// Despite the different name, the built-in reset writes this one to CFG_WEB_TRAINER_PASSWORD.
const char *DEFAULT_CONTROL_PASSWORD = OMCGI_DEFAULT_CONTROL_PASSWORD;
// The build macro has to expand to a quoted string, since it initialises a character pointer
// directly.
const char *DEFAULT_ADMIN_PASSWORD = OMCGI_DEFAULT_ADMIN_PASSWORD;
// In C++ a const object is private to its source file unless an earlier declaration makes it
// extern, and the extern "C" braces alone do not do that. A new const default therefore needs its
// declaration in OmCgi.h, or the reset table cannot link to it. The text references are not const
// themselves and can be repointed; these values cannot.
const uint8_t DEFAULT_KESTA_VIA_KESTA_ONOFF = 1;
// The length of 16 is part of the contract with the reset table, whose Array step accepts no other
// size. The compiler allows at most 15 characters plus the ending zero; "user" leaves 12 zero
// bytes.
const char DEFAULT_WEB_DOWNLOAD_ID[16] = "user";
const char DEFAULT_WEB_TRAINER_ID[16] = "trainer";
const char DEFAULT_WEB_ADMIN_ID[16] = "admin";
const uint8_t DEFAULT_SCR_SAV_ONOFF = 0;
// Needs 16 bits: 1440 is 0x05A0, and one byte would keep only 0xA0, which is 160.
const uint16_t DEFAULT_SCR_SAV_INTERVAL = 1440;
const uint8_t DEFAULT_SYSLOG_ONOFF = 0;
// Octets in the order they are read aloud; the reset packs them into one number, so do not reverse
// them here for byte order.
const uint8_t DEFAULT_SYSLOG_DES_IP[4] = {192, 168, 100, 1};
const uint8_t DEFAULT_SYSLOG_ACCESS_ONOFF = 0;
const uint8_t DEFAULT_SYSLOG_ERROR_ONOFF = 0;
const uint8_t DEFAULT_OSD_IP_ONOFF = 1;
const uint8_t DEFAULT_OSD_SSID_ONOFF = 1;
const uint8_t DEFAULT_WEB_DIRECT2DOWNLOAD_ONOFF = 0;
const uint8_t DEFAULT_OSD_USERNAME_ONOFF = 1;
const uint8_t DEFAULT_OSD_INFORMATION_ONOFF = 1;
const char *DEFAULT_PJTR_MODEL = "";
const char *DEFAULT_PJTR_NAME = "";
const char *DEFAULT_PJTR_LOCATION = "";
const char *DEFAULT_PJTR_CONTACT = "";
const char *DEFAULT_EMAIL_TO = "";
const char *DEFAULT_EMAIL_CC = "";
const char *DEFAULT_EMAIL_FROM = "";
const char *DEFAULT_EMAIL_SUBJECT = "";
const char *DEFAULT_SMTP_SERVER = "";
const char *DEFAULT_SMTP_ID = "";
const char *DEFAULT_SMTP_PASSWORD = "";
const uint8_t DEFAULT_EMAIL_ONOFF = 0;
const uint8_t DEFAULT_CASE_BULB_DEAD = 0;
const uint8_t DEFAULT_CASE_BULB_TIMEOUT = 0;
const uint8_t DEFAULT_CASE_OVERHEAT = 0;
const uint8_t DEFAULT_CASE_ERR_SENSOR = 0;
const uint8_t DEFAULT_CASE_ERR_SYSFAN = 0;
const uint8_t DEFAULT_CASE_ERR_LAMPFAN = 0;
const uint8_t DEFAULT_CASE_ERR_BALLASTFAN = 0;
const uint8_t DEFAULT_CASE_ERR_OPTICALFAN = 0;
const uint8_t DEFAULT_CASE_ERR_FANLOCK = 0;
const uint8_t DEFAULT_CASE_ERR_LAMPFAIL = 0;
const uint8_t DEFAULT_WEB_LANGUAGE = 0;
const char *DEFAULT_SNMP_SYSCONTACT = "";
const char *DEFAULT_SNMP_SYSNAME = "";
const char *DEFAULT_SNMP_SYSLOCATION = "";
const char *DEFAULT_SNMP_GENERALASSETTAG = "";
const char *DEFAULT_SNMP_GENERALSERVICEPERSON = "";
const char *DEFAULT_SNMP_RWCOMMUNITY = "";
// Unlike the syslog destination above, this is a text reference and not four octets, so the reset
// stores it as characters and does not pack it.
const char *DEFAULT_CRESTRON_CTRLSYS_IP = "";
const uint16_t DEFAULT_CRESTRON_CTRLSYS_ID = 5;
// Above 32767, so it must stay unsigned: read as a signed 16-bit number it would be -23742.
const uint16_t DEFAULT_CRESTRON_CTRLSYS_PORT = 41794;
const uint8_t DEFAULT_CRESTRON_USER_PASSWD_ONOFF = 0;
const uint8_t DEFAULT_CRESTRON_ADMIN_PASSWD_ONOFF = 0;
const char *DEFAULT_CRESTRON_USER_PASSWD = "";
const char *DEFAULT_CRESTRON_ADMIN_PASSWD = "";
// Each of the fifteen names has its own variable, item and row in the reset table, so one can be
// repointed without touching the others, and a further one would need all three.
const char *DEFAULT_CRESTRON_SOURCENAME_01 = "";
const char *DEFAULT_CRESTRON_SOURCENAME_02 = "";
const char *DEFAULT_CRESTRON_SOURCENAME_03 = "";
const char *DEFAULT_CRESTRON_SOURCENAME_04 = "";
const char *DEFAULT_CRESTRON_SOURCENAME_05 = "";
const char *DEFAULT_CRESTRON_SOURCENAME_06 = "";
const char *DEFAULT_CRESTRON_SOURCENAME_07 = "";
const char *DEFAULT_CRESTRON_SOURCENAME_08 = "";
const char *DEFAULT_CRESTRON_SOURCENAME_09 = "";
const char *DEFAULT_CRESTRON_SOURCENAME_10 = "";
const char *DEFAULT_CRESTRON_SOURCENAME_11 = "";
const char *DEFAULT_CRESTRON_SOURCENAME_12 = "";
const char *DEFAULT_CRESTRON_SOURCENAME_13 = "";
const char *DEFAULT_CRESTRON_SOURCENAME_14 = "";
const char *DEFAULT_CRESTRON_SOURCENAME_15 = "";

// Network and wireless.
const uint8_t DEFAULT_ENCRYPT_MODE = 0;
// The reset table takes these through Byte steps, so widening the type of one means changing its
// row as well.
const uint8_t DEFAULT_CHANNEL = 0;
const uint8_t DEFAULT_WL_MODE = 9;
const uint8_t DEFAULT_BANDWIDTH = 1;
const char *DEFAULT_ESSID = "ZNT";
const uint8_t DEFAULT_APCLIENT_ONOFF = 0;
const uint8_t DEFAULT_APCLIENT_ENCRYPT_MODE = 0;
const char *DEFAULT_APCLIENT_ESSID = "";
const char *DEFAULT_APCLIENT_IBSSID = "";
const char *DEFAULT_APCLIENT_ENCRYPT_KEY = "";
// The gateway, DNS, DHCP gateway and DHCP DNS defaults below repeat these octets. They are
// separate values, so a new device address has to be entered in each of them.
const uint8_t DEFAULT_IP_ADDRESS[4] = {192, 168, 1, 1};
const uint8_t DEFAULT_SUBNET_MASK[4] = {255, 255, 255, 0};
const uint8_t DEFAULT_GATEWAY_IP[4] = {192, 168, 1, 1};
const uint8_t DEFAULT_DNS_IP[4] = {192, 168, 1, 1};
const uint8_t DEFAULT_GATEKEEPER = 1;
// The range runs from last octet 2 to 254. That leaves out 1, which is the device's own default,
// and 255, the broadcast address under the mask below; keep both outside when changing it.
const uint8_t DEFAULT_DHCP_START_IP[4] = {192, 168, 1, 2};
const uint8_t DEFAULT_DHCP_END_IP[4] = {192, 168, 1, 254};
const uint8_t DEFAULT_DHCP_MASK[4] = {255, 255, 255, 0};
const uint8_t DEFAULT_DHCP_GATEWAY_IP[4] = {192, 168, 1, 1};
const uint8_t DEFAULT_DHCP_DNS_IP[4] = {192, 168, 1, 1};

// Display and login.
const uint8_t DEFAULT_REFRESH_RATE = 1;
const uint8_t DEFAULT_COLOR_DEPTH = 2;
const uint8_t DEFAULT_OUTPUT = 2;
const uint8_t DEFAULT_RESOLUTION = 1;
const char *DEFAULT_DEVICE_NAME = "ZNT_Dongle";
const uint8_t DEFAULT_LOGINMODE = 1;
const char *DEFAULT_UNI_LOGINCODE = OMCGI_DEFAULT_UNI_LOGINCODE;

// Media player.
const uint8_t DEFAULT_SORT_TYPE = 0;
const uint8_t DEFAULT_AUTORUN = 0;
const uint8_t DEFAULT_REPEAT = 0;
const uint8_t DEFAULT_OGUIDE = 0;
// A Word default among Byte ones, so its row in the reset table differs from its neighbours.
const uint16_t DEFAULT_INTERVAL_TIME = 5;
const uint8_t DEFAULT_LANG = 1;
const uint8_t DEFAULT_PtG_VIEW_MODE = 0;
const uint8_t DEFAULT_PtG_PHOTO_SCALE = 0;
const uint8_t DEFAULT_PtG_VIDEO_SCALE = 0;

// Shared by the pages, not used by the resets.
const uint8_t DEFAULT_KEY_INDEX = 1;
const uint8_t ESSID_USER_SPACE = 64;
const uint32_t DEFAULT_PAXOR_bAUTOSHUTTER = 1;
const uint32_t DEFAULT_PAXOR_bROTATEHORIZONTAL = 1;
const uint32_t DEFAULT_PAXOR_bPHOTOCOMP = 1;
const uint32_t DEFAULT_PAXOR_bAUTOMONITOR = 1;
const uint32_t DEFAULT_PAXOR_bAUDODETECTHORZ = 0;
const uint32_t DEFAULT_PAXOR_FILLER = 0;
const uint8_t DEFAULT_PAXOR_eMWHITENINGMODE = 1;
const uint8_t TOP_HEIGHT = 70;
const uint8_t FOOT_HEIGHT = 65;
const char *PRODUCE_NAME = "ZNT";
const char *CLIENT_APP_WINDOWS = "ZNT.exe";
const char *WEB_TITLE = "DEBUG";
const char *BTN_FILE_NAME = "button.gif";
const char *CUSTOM_JKL = "LLA";
// The leading # belongs to each colour text, so code that prints one must not add its own.
const char *BORDER_COLOR = "#CCCCCC";
const char *BAR_BG = "#808080";
const char *MENU_BG = "#A0A0A0";
const char *FORM_BG = "#C0C0C0";
const char *FORM_BG2 = "#FFFFFF";
const char *CCTITLE_BG = "#C0C0C0";
const char *CCLIST_BG = "#FFFFFF";
const char *FOOTBAR_BG = "#808080";
const char *GRADIENT_START = "#808080";
const char *GRADIENT_END = "#E0E0E0";

// These paths start at the server root and name no host, so a browser resolves them against
// whichever address it used to reach the device.
const char *URL_WELCOME_CGI = "/cgi-bin/welcome.cgi";
const char *URL_LOGIN_DOWNLOAD = "/cgi-bin/login_download.cgi";
const char *URL_LOGIN_TRAINER = "/cgi-bin/login_trainer.cgi";
const char *URL_LOGIN_ADMIN = "/cgi-bin/login_admin.cgi";
const char *URL_LOGIN_PCODE = "/cgi-bin/login_pcode.cgi";
const char *URL_CONFERENCE_CGI = "/cgi-bin/conference.cgi";
const char *URL_CONFERENCECH_CGI = "/cgi-bin/conferencech.cgi";
const char *URL_UCONFERENCECH_CGI = "/cgi-bin/uconferencech.cgi";
const char *URL_SYSTEM_CGI = "/cgi-bin/system.cgi";
const char *URL_LOGOUT_CGI = "/cgi-bin/logout.cgi";
const char *URL_OPERATING_CGI = "/cgi-bin/operating.cgi";
const char *URL_DEVICE_CGI = "/cgi-bin/device.cgi";
const char *URL_PASSWORD_CGI = "/cgi-bin/password.cgi";
const char *URL_FACTORY_CGI = "/cgi-bin/factory.cgi";
const char *URL_UPGRADE_CGI = "/cgi-bin/upgrade.cgi";
const char *URL_REBOOT_CGI = "/cgi-bin/reboot.cgi";
const char *URL_REBOOTDIRECTLY_CGI = "/cgi-bin/reboot_directly.cgi";
const char *URL_PROJECTOR_CGI = "/cgi-bin/projector.cgi";
const char *URL_ALERT_CGI = "/cgi-bin/alert.cgi";
const char *URL_LOGIN_CGI = "/cgi-bin/login.cgi";
const char *URL_OSDTOOL_CGI = "/cgi-bin/osdtool.cgi";

}  // extern "C"
