#include "config/ResetFixture.h"

namespace {

using omtest::Capture;
using namespace std::string_literals;

// Fifteen flags in the order in which they are rendered, which gives 101011010111001.
const char kAllFlags[] =
    "PNS_SUPPORT=1\nVIDEO_SUPPORT=0\nZ2TV_SUPPORT=1\nOMZC_SUPPORT=0\nCE_SUPPORT=1\nMAC_SUPPORT=1\n"
    "SPLIT_SUPPORT=0\nLINUX_SUPPORT=1\nPTG_SUPPORT=0\nPREBUFFER_SUPPORT=1\nWINDOWS_SUPPORT=1\n"
    "IOS_SUPPORT=1\nANDROID_SUPPORT=0\nBLACKBERRY_SUPPORT=0\nWIFIDOC_SUPPORT=1\n";

class FeatureRefresh : public omtest::ResetTest {
 protected:
  int Refresh() {
    int rc = 0;
    err_ = Capture([&] { rc = OmlicenceWifiDoc(); }).err;
    return rc;
  }
  // Clears the counter after the reset, so that Stores() counts only what the refresh does.
  void SupportReset() {
    Capture([] { ASSERT_EQ(OmSetFlashDefaultBySupportConfig(0x80), 0); });
    OmHostMtdResetStats(OM_MTD_INDEX_CONFIG);
  }
  std::string StoredModel() const { return Item(Stored(), CFG_MODEL); }
  std::string err_;
};

TEST_F(FeatureRefresh, AgreesAfterASupportResetWithEveryFlag) {
  Support("DEFAULT_MODEL=ZNT500\n"s + kAllFlags);
  SupportReset();
  EXPECT_EQ(Refresh(), 0);
  EXPECT_EQ(Stores(), 0u);
  EXPECT_EQ(err_,
            "<< Open Wifi Doc flag >>\n"
            "get support resetDoc=ZNT500 101011010111001\n"
            "not defult  resetDoc=ZNT500 101011010111001\n");
}

// The refresh ends the flags at the first absent key; the reset wrote "0".
TEST_F(FeatureRefresh, AbsentFlagShortensTheStringOnceAndThenAgrees) {
  std::string flags = kAllFlags;
  // 13 is the length of the key's line with its newline. The reset renders the missing flag as 0
  // and goes on, while the refresh stops at "1010", so the first refresh differs and stores.
  flags.erase(flags.find("CE_SUPPORT=1\n"), 13);
  Support("DEFAULT_MODEL=ZNT500\n" + flags);
  SupportReset();
  EXPECT_EQ(Refresh(), 0);
  EXPECT_EQ(Stores(), 1u);
  EXPECT_EQ(err_,
            "GetConfigValue (CE_SUPPORT) Search Error\n"
            "<< Open Wifi Doc flag >>\n"
            "get support resetDoc=ZNT500 1010\n"
            "not defult  resetDoc=ZNT500 101001010111001\n"
            "######reset now #######\n");
  EXPECT_EQ(StoredModel(), Filled(CFG_MODEL, "ZNT500 1010"));
  EXPECT_EQ(Refresh(), 0);
  EXPECT_EQ(Stores(), 1u);
}

// The built-in reset leaves other digits in the item. In the second case the zero filling counts
// as well: a store is expected although the model text is the same.
TEST_F(FeatureRefresh, RewritesWhatItDoesNotRender) {
  const struct {
    const char *name;
    std::string file;
    bool builtin_reset;  // else a support-file reset first
    std::string model;   // the stored 32 bytes afterwards
  } cases[] = {
      {"after the built-in reset", "DEFAULT_MODEL=ZNT500\n"s + kAllFlags, true,
       Filled(CFG_MODEL, "ZNT500 101011010111001")},
      {"mask bytes are replaced by zero bytes", "DEFAULT_MODEL=ZNT500\nDEFAULT_15_0_SUPPORT=1\n"s + kAllFlags, false,
       Filled(CFG_MODEL, "ZNT500 101011010111001")},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Seed(std::string(OM_SYS_CFG_SIZE, kSeed));
    Support(c.file);
    if (c.builtin_reset) {
      Capture([] { ASSERT_EQ(OmSysCfgSetDefault(0x80), 0); });
      OmHostMtdResetStats(OM_MTD_INDEX_CONFIG);
    } else {
      SupportReset();
    }
    EXPECT_EQ(Refresh(), 0);
    EXPECT_EQ(Stores(), 1u);
    EXPECT_EQ(omtest::Hex(StoredModel()), omtest::Hex(c.model));
    EXPECT_EQ(Refresh(), 0);
    EXPECT_EQ(Stores(), 1u);
  }
}

// The name has 30 characters, so with " 11" the text is 33 long and loses its last digit in the
// 32-byte item. The stored item can never equal the full text, and each refresh stores again.
TEST_F(FeatureRefresh, CandidateLongerThanTheItemIsStoredCutEveryTime) {
  const std::string name = "A-MODEL-NAME-OF-THIRTY-CHARS-X";
  Support("DEFAULT_MODEL=" + name + "\nPNS_SUPPORT=1\nVIDEO_SUPPORT=1\n");
  for (unsigned stores = 1; stores <= 2; ++stores) {
    EXPECT_EQ(Refresh(), 0);
    EXPECT_EQ(Stores(), stores);
    EXPECT_EQ(StoredModel(), (name + " 11").substr(0, 32));
  }
}

// The candidate is cut to 255 characters before anything else sees it:
// a model name of 254 keeps its blank and loses every flag digit.
TEST_F(FeatureRefresh, CandidateIsCutTo255Characters) {
  const std::string name(254, 'M');
  Support("DEFAULT_MODEL=" + name + "\nPNS_SUPPORT=1\nVIDEO_SUPPORT=1\n");
  EXPECT_EQ(Refresh(), 0);
  EXPECT_NE(err_.find("get support resetDoc=" + name + " \n"), std::string::npos) << err_;
  EXPECT_EQ(StoredModel(), name.substr(0, 32));
}

// With no model name the item is left alone, yet the store still takes place: one erase, and an
// image equal to the seed.
TEST_F(FeatureRefresh, AbsentModelStoresTheImageAsLoaded) {
  Support(kAllFlags);
  EXPECT_EQ(Refresh(), 0);
  EXPECT_EQ(Stores(), 1u);
  EXPECT_EQ(Stored(), seed_);
  EXPECT_NE(err_.find("GetConfigValue (DEFAULT_MODEL) Search Error\n"), std::string::npos);
}

// No support file is written here, so the call fails with -1 before any store.
TEST_F(FeatureRefresh, MissingSupportFileStoresNothing) {
  EXPECT_EQ(Refresh(), -1);
  EXPECT_EQ(Stores(), 0u);
  EXPECT_NE(err_.find(" OmCreateNode Failed!!\n"), std::string::npos) << err_;
}

}  // namespace
