// A support file of 10 MiB made of 1 MiB lines: the resets read it in
// 1023-byte pieces and must finish with the documented values.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "OmCgi.h"
#include "OmCgiHost.h"
#include "hostile/HostileSupport.h"
#include "support/Sandbox.h"

namespace {

using hostile::Bounded;
using hostile::kHang;

class HostileSupport : public omtest::SandboxTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(OmHostMtdCreate(OM_MTD_INDEX_CONFIG, 65536, 16384, 3, nullptr, 0), 0);
    OmHostSetClock(1, 1700000000);
    const std::string mib(1 << 20, 'M');
    std::string text;
    // Ten lines of 1 MiB: the first and last pieces of some carry keys the
    // resets read, with values far longer than their items and than the
    // 512-byte lookup buffer.
    text += "DEFAULT_MODEL=" + mib + "\n";
    text += "DEFAULT_PJTR_NAME=" + mib + "\n";
    for (int i = 0; i < 6; ++i) text += mib + "\n";
    text += std::string(1 << 20, '=') + "\n";
    text += "#" + mib + "DEFAULT_MODEL=hidden\n";
    text += "PNS_SUPPORT=1\nDEFAULT_MODEL=ZNT500\nDEFAULT_DEVICE_NAME=" + std::string(300, 'd') + "\n";
    ASSERT_GE(text.size(), 10u << 20);
    omtest::WriteFile(P("/etc/content/support.conf"), text);
  }
  void TearDown() override { OmHostSetClock(0, 0); }
};

TEST_F(HostileSupport, ResetAndRefreshFinishWithTheDocumentedValues) {
  const auto r = Bounded(120, [] {
    if (OmSetFlashDefaultBySupportConfig(0xC0 | 0x80) != 0) return 10;
    OmCfgValue model = OmSysGetCfg(CFG_MODEL);
    if (std::strncmp(reinterpret_cast<const char *>(model.value), "ZNT500 1", 8) != 0) return 11;
    OmCfgValue name = OmSysGetCfg(CFG_PJTR_NAME);
    // 1005 bytes of value do not fit the 512-byte lookup: an empty text.
    if (name.value[0] != 0) return 12;
    if (OmlicenceWifiDoc() != 0) return 13;
    if (OmlicenceWifiDoc() != 0) return 14;  // now equal: nothing stored
    return 0;
  });
  ASSERT_NE(r.status, kHang);
  EXPECT_EQ(r.status, 0);
}

}  // namespace
