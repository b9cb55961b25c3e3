// The factory reset from the support file over arbitrary files and group
// masks, then the feature-set refresh twice, against the models of their
// key lists: every byte of the image, the results, whether the refresh
// stored, and every line on standard error. Input: two bytes of group mask
// (little-endian; bit 9 means "no support file"), then the file. Each
// input starts from a freshly erased configuration partition.
#include <cstring>
#include <string>

#include "FuzzSupport.h"
#include "OmCgi.h"
#include "OmCgiHost.h"
#include "model/Models.h"

namespace {

// After a support file that cannot be read, the failed call names itself
// with a line number of its own: "function.<line> OmCreateNode Failed!!".
bool SameStderr(const std::string &got, const std::string &want, bool failed) {
  if (!failed) return got == want;
  const std::string head = want + "function.";
  const std::string tail = " OmCreateNode Failed!!\n";
  return got.size() > head.size() + tail.size() && got.compare(0, head.size(), head) == 0 &&
         got.compare(got.size() - tail.size(), tail.size(), tail) == 0 &&
         got.substr(head.size(), got.size() - head.size() - tail.size()).find_first_not_of("0123456789") ==
             std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  omfuzz::SetUp();
  if (size < 2) return 0;
  const int mask = (data[0] | data[1] << 8) & 0x1FF;
  const bool absent = (data[1] & 2) != 0;
  const std::string_view file(reinterpret_cast<const char *>(data + 2), size - 2);
  if (absent)
    omfuzz::RemoveFile("/etc/content/support.conf");
  else
    omfuzz::WriteFile("/etc/content/support.conf", file);
  if (OmHostMtdCreate(OM_MTD_INDEX_CONFIG, 16384, 8192, 3, nullptr, 0) != 0) omfuzz::Fail("partition");
  omfuzz::RemoveFile("/tmp/scfgdndf");

  int rc = 0;
  const omfuzz::Stdio io = omfuzz::CaptureStdio([&] { rc = OmSetFlashDefaultBySupportConfig(mask); });
  // An erased partition loads as an image of 0xFF bytes.
  const ommodel::SupportReset want = ommodel::SupportDefaults(
      absent ? std::nullopt : std::optional<std::string>(file), mask, std::string(sizeof gOmSysCfg, '\xff'));
  const std::string input(reinterpret_cast<const char *>(data), size);
  const std::string image(reinterpret_cast<const char *>(gOmSysCfg), sizeof gOmSysCfg);
  if (rc != want.rc) omfuzz::Differ("OmSetFlashDefaultBySupportConfig result", input, std::to_string(rc), std::to_string(want.rc));
  for (size_t i = 0; i < image.size(); ++i)
    if (image[i] != want.image[i])
      omfuzz::Differ("OmSetFlashDefaultBySupportConfig image", input + " at " + std::to_string(i),
                     image.substr(i, 16), want.image.substr(i, 16));
  if (!SameStderr(io.err, want.err, want.failed))
    omfuzz::Differ("OmSetFlashDefaultBySupportConfig stderr", input, io.err, want.err);
  if (!io.out.empty()) omfuzz::Differ("OmSetFlashDefaultBySupportConfig stdout", input, io.out, "");

  // The refresh, twice, over what the reset stored: results, image, stderr
  // and whether it stored.
  std::string loaded = image;
  for (int round = 0; round < 2; ++round) {
    OmHostMtdResetStats(OM_MTD_INDEX_CONFIG);
    const omfuzz::Stdio rio = omfuzz::CaptureStdio([&] { rc = OmlicenceWifiDoc(); });
    OmHostMtdStats st{};
    OmHostMtdGetStats(OM_MTD_INDEX_CONFIG, &st);
    const ommodel::Refresh r = ommodel::FeatureRefresh(absent ? std::nullopt : std::optional<std::string>(file), loaded);
    const std::string now(reinterpret_cast<const char *>(gOmSysCfg), sizeof gOmSysCfg);
    if (rc != r.rc) omfuzz::Differ("OmlicenceWifiDoc result", input, std::to_string(rc), std::to_string(r.rc));
    if ((st.erases != 0) != r.stored) omfuzz::Differ("OmlicenceWifiDoc store", input, std::to_string(st.erases), r.stored ? "stored" : "not stored");
    if (now != r.image) omfuzz::Differ("OmlicenceWifiDoc image", input, now, r.image);
    if (!SameStderr(rio.err, r.err, r.failed)) omfuzz::Differ("OmlicenceWifiDoc stderr", input, rio.err, r.err);
    if (!rio.out.empty()) omfuzz::Differ("OmlicenceWifiDoc stdout", input, rio.out, "");
    loaded = now;
  }
  return 0;
}
