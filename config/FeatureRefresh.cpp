// Brings the stored model string up to date with the support file: the
// model name and the feature flags, rewritten and stored only when they
// differ from what is stored.
#include <cstdio>
#include <cstring>

#include "OmCgi.h"
#include "config/CfgWrite.h"
#include "config/ResetGroups.h"
#include "config/SupportFile.h"

namespace om::config {
namespace {

// The flags up to the first absent key: an absent key leaves its byte
// zero, which ends the text there (unlike the reset, which writes "0").
struct FlagText {
  char text[kFeatureFlagCount + 1] = {};
};

FlagText BuildFlagText(const SupportList &list) {
  FlagText flags;
  char value[kValueSize];
  for (int i = 0; i < kFeatureFlagCount; ++i)
    if (list.Get(kFeatureKeys[i], value)) flags.text[i] = value[0];
  return flags;
}

}  // namespace
}  // namespace om::config

extern "C" {

OMCGI_API int OmlicenceWifiDoc(void) {
  using namespace om::config;
  if (!LoadImage()) return -1;
  SupportList list;
  if (!list.Read(__LINE__)) return -1;
  const FlagText flags = BuildFlagText(list);
  char model[kValueSize];
  if (!list.Get("DEFAULT_MODEL", model)) {
    list.Free();
    return OmSysCfgStore();
  }
  // Cut to 255 characters, as a long model name is meant to be.
  char candidate[256];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-truncation"  // cut on purpose
  if (snprintf(candidate, sizeof candidate, "%s %s", model, flags.text) < 0) candidate[0] = '\0';
#pragma GCC diagnostic pop
  const OmCfgValue stored = OmSysGetCfg(CFG_MODEL);  // terminated text
  const char *stored_text = reinterpret_cast<const char *>(stored.value);

  fprintf(stderr, "<< Open Wifi Doc flag >>\n");
  fprintf(stderr, "get support resetDoc=%s\n", candidate);
  fprintf(stderr, "not defult  resetDoc=%s\n", stored_text);
  if (strcmp(candidate, stored_text) == 0) {
    list.Free();
    return 0;
  }
  fprintf(stderr, "######reset now #######\n");
  WriteText(CFG_MODEL, candidate);
  list.Free();
  return OmSysCfgStore();
}

}  // extern "C"
