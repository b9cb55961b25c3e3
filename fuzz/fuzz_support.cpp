// The support-file reset and the feature-set refresh over an arbitrary
// support file. Input: two bytes of group mask (little-endian), the file.
// Each input starts from a freshly erased configuration partition.
#include <cstring>
#include <string>

#include "FuzzSupport.h"
#include "OmCgi.h"
#include "OmCgiHost.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  omfuzz::SetUp();
  if (size < 2) return 0;
  const int mask = (data[0] | data[1] << 8) & 0x1FF;
  omfuzz::WriteFile("/etc/content/support.conf",
                    std::string_view(reinterpret_cast<const char *>(data + 2), size - 2));
  if (OmHostMtdCreate(OM_MTD_INDEX_CONFIG, 16384, 8192, 3, nullptr, 0) != 0) omfuzz::Fail("partition");
  omfuzz::RemoveFile("/tmp/scfgdndf");

  if (OmSetFlashDefaultBySupportConfig(mask) != 0) omfuzz::Fail("reset failed on a good partition");
  const int first = OmlicenceWifiDoc();
  if (first != 0) omfuzz::Fail("refresh failed on a good partition");

  // With a model name, a refresh that stored a candidate of fewer than 32
  // characters finds it equal the next time and stores nothing.
  char model[512];
  const OmCfgValue stored = OmSysGetCfg(CFG_MODEL);
  const size_t len = strnlen(reinterpret_cast<const char *>(stored.value), sizeof stored.value);
  if (OmGetTableValue("DEFAULT_MODEL", "/etc/content/support.conf", model, sizeof model) == 0 && len < 32) {
    OmHostMtdResetStats(OM_MTD_INDEX_CONFIG);
    if (OmlicenceWifiDoc() != 0) omfuzz::Fail("second refresh");
    OmHostMtdStats st{};
    OmHostMtdGetStats(OM_MTD_INDEX_CONFIG, &st);
    if (st.erases != 0) omfuzz::Fail("second refresh stored again");
  }
  return 0;
}
