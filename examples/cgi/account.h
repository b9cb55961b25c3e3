/* The three web accounts of the device and their factory passwords. */
#ifndef SITE_ACCOUNT_H
#define SITE_ACCOUNT_H

#include <stddef.h>

typedef struct Account {
  const char *role;  /* session role and form value */
  const char *title; /* language key of the role */
  int id_item, password_item;
  size_t min;        /* the download account may be left without a password */
} Account;

enum { ACCOUNT_ADMIN, ACCOUNT_TRAINER, ACCOUNT_DOWNLOAD, ACCOUNT_COUNT };
extern const Account kAccounts[ACCOUNT_COUNT];

/* 1 when `password` is a factory password of the account (the built-in
 * one or the model's from support.conf) that the account must not keep:
 * the download account's empty one is meant to stay. */
int account_factory_password(size_t account, const char *password);
/* 1 when the account's stored password (gOmSysCfg) is such a password. */
int account_keeps_factory_password(size_t account);

#endif
