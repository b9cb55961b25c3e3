// The factory reset from the support file and the feature-set refresh: for
// each case what the rules give, the model's answer and the library's
// answer, every byte of the stored image, the results, whether a refresh
// stored, and standard error.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "config/ResetFixture.h"
#include "model/Models.h"

namespace {

using namespace std::string_literals;
using omtest::Hex;

// Runs each reset or refresh on the library and on the model from the same stored image, then
// compares whole images byte by byte. The checks in the case tables come on top and pin down what
// the rules give, so that an error shared by both sides is noticed.
class SupportModel : public omtest::ResetTest {
 protected:
  // Empty when the images agree; else the first offset where they differ.
  static std::string Difference(const std::string &lib, const std::string &model) {
    if (lib == model) return "";
    std::size_t i = 0;
    while (i < lib.size() && i < model.size() && lib[i] == model[i]) ++i;
    // When one image is a prefix of the other, i equals the shorter size; substr accepts that
    // position and gives an empty text instead of throwing.
    return "at offset " + std::to_string(i) + ": library " + Hex(lib.substr(i, 8)) + ", model " + Hex(model.substr(i, 8));
  }
  static std::string At(const std::string &image, int offset, int n) {
    return image.substr(static_cast<size_t>(offset), static_cast<size_t>(n));
  }

  // A failed read of the file ends with the library's own source line:
  // "function.<line> OmCreateNode Failed!!".
  static void ExpectSameErr(const std::string &lib, const std::string &model, bool failed) {
    if (!failed) {
      EXPECT_EQ(lib, model);
      return;
    }
    // The model cannot know a line number in the library's source, so its text has to match only
    // the beginning of the library's output; the rest is checked by its shape.
    EXPECT_EQ(lib.substr(0, model.size()), model);
    // The smaller of the two sizes keeps substr within range when the library wrote less than the
    // model expects.
    const std::string rest = lib.substr(std::min(lib.size(), model.size()));
    EXPECT_TRUE(rest.rfind("function.", 0) == 0 && rest.find(" OmCreateNode Failed!!\n") != std::string::npos) << rest;
  }

  // The reset with `mask` over the seeded image, library against model;
  // the image both agree on, for the case's own checks.
  std::string ResetBoth(const ommodel::Text &file, int mask) {
    // Every byte starts with the same known value, so a byte the reset should have left alone
    // stands out.
    Seed(std::string(OM_SYS_CFG_SIZE, kSeed));
    if (file)
      Support(*file);
    else
      ::unlink(P("/etc/content/support.conf").c_str());
    int rc = 0;
    const omtest::Output io = omtest::Capture([&] { rc = OmSetFlashDefaultBySupportConfig(mask); });
    const ommodel::SupportReset want = ommodel::SupportDefaults(file, mask, seed_);
    EXPECT_EQ(rc, want.rc);
    // The image in memory must match the model even after a failed read; what was stored is
    // compared separately below.
    EXPECT_EQ(Difference(Image(gOmSysCfg), want.image), "");
    // A reset that read its file stores what it made; one that did not
    // stores nothing.
    EXPECT_EQ(Difference(Stored(), want.failed ? seed_ : want.image), "");
    // A reset has to write the image exactly once, so storing it group by group would fail here
    // even if the final bytes were right.
    EXPECT_EQ(Stores(), want.failed ? 0u : 1u);
    ExpectSameErr(io.err, want.err, want.failed);
    EXPECT_EQ(io.out, "");
    // Kept in a member because the return value is already used for the image, while some cases
    // also check the log text.
    err_ = io.err;
    // This is the model's image. A case's checks speak for the library as well only because of the
    // comparison above, which reports a difference without stopping the test.
    return want.image;
  }

  // One refresh over what is stored, library against model.
  ommodel::Refresh RefreshBoth(const ommodel::Text &file) {
    // Clears the counters so that Stores() below counts this refresh alone, not the reset or
    // refresh before it.
    OmHostMtdResetStats(OM_MTD_INDEX_CONFIG);
    // Has to be read before the call, which may overwrite it: the model needs the image the
    // refresh started from.
    const std::string loaded = Stored();
    int rc = 0;
    const omtest::Output io = omtest::Capture([&] { rc = OmlicenceWifiDoc(); });
    const ommodel::Refresh want = ommodel::FeatureRefresh(file, loaded);
    EXPECT_EQ(rc, want.rc);
    EXPECT_EQ(Stores() != 0, want.stored);
    EXPECT_EQ(Difference(Image(gOmSysCfg), want.image), "");
    ExpectSameErr(io.err, want.err, want.failed);
    EXPECT_EQ(io.out, "");
    return want;
  }

  // The size is given explicitly because the image holds zero bytes, at which a plain C string
  // would end.
  static std::string Image(const void *bytes) { return std::string(static_cast<const char *>(bytes), OM_SYS_CFG_SIZE); }

  std::string err_;
};

// The cases read 32 bytes from here: the model text first, then the mask bytes from 22 on.
const int kModel = cfg_info_table[CFG_MODEL].offset;

TEST_F(SupportModel, ResetsAsTheRulesGiveThem) {
  const std::string zeros15(15, '0');
  const struct Case {
    const char *name;
    ommodel::Text file;
    int mask;
    std::function<void(const std::string &image, const std::string &err)> check;
  } cases[] = {
      {"model string: name, blank, the flags, zero mask bytes",
       "PNS_SUPPORT=1\nVIDEO_SUPPORT=1\nDEFAULT_MODEL=ZNT500\n", 0x80,
       [&](const std::string &image, const std::string &err) {
         // Six characters of name, a blank and 15 flags make 22 characters; the two keys that are
         // set give the leading "11". The remaining 10 bytes are the masks, all zero here.
         EXPECT_EQ(Hex(At(image, kModel, 32)), Hex("ZNT500 11" + std::string(13, '0') + std::string(10, '\0')));
         EXPECT_NE(err.find("model.data.string=ZNT500 11" + std::string(13, '0') + "\n"), std::string::npos);
       }},
      {"mask bytes from DEFAULT_n_b_SUPPORT",
       "DEFAULT_MODEL=ZNT500\nDEFAULT_15_0_SUPPORT=1\nDEFAULT_15_3_SUPPORT=1\nDEFAULT_16_1_SUPPORT=3\n"
       "DEFAULT_17_7_SUPPORT=3\n",
       0x80,
       [&](const std::string &image, const std::string &) {
         // The first number in a key picks the byte, starting at 15, and the second is a shift.
         // Byte 15 gets 1 << 0 and 1 << 3, so 0x09; byte 16 gets 3 << 1, so 0x06; byte 17 gets 3
         // << 7 = 0x180, of which one byte keeps 0x80.
         EXPECT_EQ(Hex(At(image, kModel + 22, 3)), Hex("\x09\x06\x80"s));
       }},
      {"mask 0: only items 56, 1, 185, 11 and 0",
       "DEFAULT_CMODEL=c1\nDEFAULT_MANUFACT_FLAG=3\nDEFAULT_IDLE_TIME=77\nDEFAULT_IP_ADDRESS=10.0.0.2\n"
       "DEFAULT_MODEL=ZNT500\n",
       0,
       [&](const std::string &image, const std::string &) {
         // The file also gives keys such as the address and the model, but without their group's
         // bit they must leave the image alone.
         EXPECT_EQ(Changed(image), (std::set<int>{0, 1, 11, 56, 185}));
       }},
      {"MAC address with bit 0x100, logged in lower case", "DEFAULT_NET_MAC=00:1A:2b:03:04:05\n", 0x100,
       [&](const std::string &image, const std::string &err) {
         EXPECT_EQ(Hex(Item(image, CFG_NET_MAC).substr(0, 6)), Hex("\x00\x1A\x2B\x03\x04\x05"s));
         EXPECT_NE(err.find("mac=00:1a:2b:03:04:05\n"), std::string::npos);
       }},
      {"packed addresses", "DEFAULT_IP_ADDRESS=10.0.0.2\nDEFAULT_SUBNET_MASK=1.2.3.300\n", 0x10,
       [&](const std::string &image, const std::string &) {
         // The address is packed as 0x0A000002 and stored with its low byte first.
         EXPECT_EQ(Hex(At(image, 576, 4)), Hex("\x02\x00\x00\x0A"s));
         // The parts are added, not masked: 300 is 0x12C, so its upper part carries into the 3 and
         // the sum is 0x0102042C.
         EXPECT_EQ(Hex(Item(image, CFG_SUBNET_MASK)), Hex("\x2C\x04\x02\x01"s));
       }},
      {"numbers as strtol reads them, kept to the item's width",
       "DEFAULT_CHANNEL=-1\nDEFAULT_FTPSERVER_PORT=21abc\nDEFAULT_IP_TYPE=x\n", 0x10,
       [&](const std::string &image, const std::string &) {
         // -1 is cut to the width of the item, here one byte, which leaves 0xFF.
         EXPECT_EQ(Hex(Item(image, CFG_CHANNEL)), Hex("\xFF"s));
         EXPECT_EQ(static_cast<unsigned char>(Item(image, CFG_FTPSERVER_PORT)[0]), 21);
         // Text without any digits counts as 0, and every byte of the item is written.
         EXPECT_EQ(Hex(Item(image, CFG_IP_TYPE)), Hex(std::string(Item(image, CFG_IP_TYPE).size(), '\0')));
       }},
      {"network group: item 36 is 0 without its key, item 30 stays", "DEFAULT_ESSID=net\n", 0x10,
       [&](const std::string &image, const std::string &) {
         EXPECT_EQ(Hex(Item(image, CFG_WL_REGION)), Hex(std::string(Item(image, CFG_WL_REGION).size(), '\0')));
         EXPECT_EQ(Item(image, CFG_IP_TYPE), Item(seed_, CFG_IP_TYPE));
       }},
      {"superior password covers trainer and administrator", "DEFAULT_WEB_SUPERIOR_PASSWORD=abcdefghij\n", 0x20,
       [&](const std::string &image, const std::string &) {
         // The ten characters run across two neighbouring items of 8 bytes: the trainer's gets the
         // first eight, the administrator's the last two and zeros.
         EXPECT_EQ(Hex(Item(image, CFG_WEB_TRAINER_PASSWORD)), Hex("abcdefgh"s));
         EXPECT_EQ(Hex(Item(image, CFG_WEB_ADMIN_PASSWORD)), Hex("ij\0\0\0\0\0\0"s));
       }},
      {"texts are never interpreted", "DEFAULT_DEVICE_NAME=a%d%s\n", 0x08,
       [&](const std::string &image, const std::string &) {
         EXPECT_EQ(Item(image, CFG_DEVICE_NAME).substr(0, 7), "a%d%s\0\0"s);
       }},
      {"every group, a value of 512 bytes, lines with carriage returns",
       "DEFAULT_MODEL=ZNT500\r\nDEFAULT_PJTR_NAME=" + std::string(512, 'p') + "\nDEFAULT_LANG=3\r\n"
       "DEFAULT_UNI_LOGINCODE=12\nDEFAULT_SORT_TYPE=2\n",
       0x1FF, [&](const std::string &, const std::string &) {}},
      {"no support file: -1 and nothing stored, even with mask 0", std::nullopt, 0,
       [&](const std::string &, const std::string &) {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string image = ResetBoth(c.file, c.mask);
    c.check(image, err_);
  }
}

TEST_F(SupportModel, RefreshesAsTheRulesGiveThem) {
  std::string all;
  for (const char *key : {"PNS", "VIDEO", "Z2TV", "OMZC", "CE", "MAC", "SPLIT", "LINUX", "PTG", "PREBUFFER",
                          "WINDOWS", "IOS", "ANDROID", "BLACKBERRY", "WIFIDOC"})
    all += std::string(key) + "_SUPPORT=1\n";
  // CE is the fifth key, so four flags stand before it. 13 is the length of its line with the line
  // feed; no earlier key ends in CE, so find meets the right one.
  std::string no_ce = all;
  no_ce.erase(no_ce.find("CE_SUPPORT=1\n"), 13);
  // A refresh stores only when its candidate differs from the stored text. Twenty characters of
  // name, a blank and 15 flags make 36, more than the 32 the item holds, so the two can never
  // agree and every refresh stores. With a mask bit set, the byte right after the 22 characters is
  // not zero, so the stored text reads one longer until the first refresh.
  const struct Case {
    const char *name;
    ommodel::Text file;
    bool first_stores, second_stores;
  } cases[] = {
      {"all 15 feature keys: the reset's text already agrees", "DEFAULT_MODEL=ZNT500\n" + all, false, false},
      {"no CE_SUPPORT: the four flags before it, stored once", "DEFAULT_MODEL=ZNT500\n" + no_ce, true, false},
      {"a mask bit set: the stored text is longer", "DEFAULT_MODEL=ZNT500\nDEFAULT_15_0_SUPPORT=1\n" + all, true,
       false},
      {"a candidate beyond 32 characters is stored every time", "DEFAULT_MODEL=" + std::string(20, 'M') + "\n" + all,
       true, true},
      {"no DEFAULT_MODEL: the loaded image stored unchanged", all, true, true},
      {"no support file: -1, nothing stored", std::nullopt, false, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Puts the model text in place that the refreshes are compared with. Without a support file
    // this stores nothing, and they start from the seeded image.
    ResetBoth(c.file, 0x80);
    const std::string model_before = Item(Stored(), CFG_MODEL);
    const ommodel::Refresh first = RefreshBoth(c.file);
    EXPECT_EQ(first.stored, c.first_stores);
    // Runs on whatever the first refresh left, which shows whether the text settles or is stored
    // again each time.
    const ommodel::Refresh second = RefreshBoth(c.file);
    EXPECT_EQ(second.stored, c.second_stores);
    if (c.file && c.file->find("DEFAULT_MODEL") == std::string::npos)
      EXPECT_EQ(Item(Stored(), CFG_MODEL), model_before);
  }
}

}  // namespace
