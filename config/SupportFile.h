// The per-model support file, read once per call into a key/value list.
#pragma once

#include <cstdio>

#include "OmCgi.h"

namespace om::config {

inline constexpr char kSupportPath[] = "/etc/content/support.conf";
inline constexpr unsigned kValueSize = 512;

// The 15 feature keys, in the order of their flags in the model string.
inline constexpr int kFeatureFlagCount = 15;
inline constexpr const char *kFeatureKeys[kFeatureFlagCount] = {
    "PNS_SUPPORT",     "VIDEO_SUPPORT",   "Z2TV_SUPPORT",       "OMZC_SUPPORT",   "CE_SUPPORT",
    "MAC_SUPPORT",     "SPLIT_SUPPORT",   "LINUX_SUPPORT",      "PTG_SUPPORT",    "PREBUFFER_SUPPORT",
    "WINDOWS_SUPPORT", "IOS_SUPPORT",     "ANDROID_SUPPORT",    "BLACKBERRY_SUPPORT", "WIFIDOC_SUPPORT"};

// Owns the list; freed on every way out.
class SupportList {
 public:
  SupportList() = default;
  ~SupportList() { Free(); }
  SupportList(const SupportList &) = delete;
  SupportList &operator=(const SupportList &) = delete;

  // Reads the support file; when it cannot be read, frees what was read and
  // reports the failure with the caller's line.
  bool Read(int line) {
    if (OmCreateNode(kSupportPath, &list_) == 0) return true;
    Free();
    std::fprintf(stderr, "%s.%d OmCreateNode Failed!!\n", "function", line);
    return false;
  }
  void Free() {
    OmDeleteNode(list_);
    list_ = nullptr;
  }
  // The value of `key` in `out`; false when the key is absent (the
  // lookup reports that on standard error itself).
  bool Get(const char *key, char (&out)[kValueSize]) const {
    return OmGetConfigValue(key, list_, out, kValueSize) == 0;
  }

 private:
  OmNode *list_ = nullptr;
};

}  // namespace om::config
