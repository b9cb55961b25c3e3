/*
 * Ties each web account to its configuration items and tells whether a password is still a factory
 * one; gOmSysCfg must be loaded before the stored one is checked.
 */
#include "account.h"

#include <string.h>

#include <OmCgi.h>

#include "setting.h"

/* Rows follow the order of the ACCOUNT_ enum, which indexes them. */
const Account kAccounts[ACCOUNT_COUNT] = {
    {"admin", "T_ROLE_2", CFG_WEB_ADMIN_ID, CFG_WEB_ADMIN_PASSWORD, 1},
    {"trainer", "T_ROLE_1", CFG_WEB_TRAINER_ID, CFG_WEB_TRAINER_PASSWORD, 1},
    {"download", "T_ROLE_3", CFG_WEB_DOWNLOAD_ID, CFG_WEB_DOWNLOAD_PASSWORD, 0},
};

int account_factory_password(size_t account, const char *password) {
  static const char *const kSupportKeys[ACCOUNT_COUNT] = {"WEB_ADMIN_PASSWORD", "WEB_TRAINER_PASSWORD", NULL};
  const char *builtin = account == ACCOUNT_ADMIN ? DEFAULT_ADMIN_PASSWORD : DEFAULT_CONTROL_PASSWORD;
  char model[64];
  /* Leaving here also keeps the download slot's null key from reaching setting_value. */
  if (account >= ACCOUNT_DOWNLOAD) return 0;
  if (strcmp(password, builtin) == 0) return 1;
  /* An empty model value matches no password, not even an empty one. */
  return setting_value(SITE_SUPPORT, kSupportKeys[account], model, sizeof model) == 0 && model[0] != '\0' &&
         strcmp(password, model) == 0;
}

int account_keeps_factory_password(size_t account) {
  const OmCfgValue pw = OmSysGetCfg(kAccounts[account].password_item);
  /* A -1 from a failed lookup becomes a huge size_t, which the caps below cut to the value's size. */
  const size_t len = (size_t)find_cfg_info(kAccounts[account].password_item, OM_CFG_FIELD_LENGTH);
  char text[sizeof pw.value + 1];
  memcpy(text, pw.value, len < sizeof pw.value ? len : sizeof pw.value);
  text[len < sizeof pw.value ? len : sizeof pw.value] = '\0';
  return account_factory_password(account, text);
}
