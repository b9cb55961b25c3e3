/*
 * Checks how the library reads and sets up the board's GPIO registers, with plain files in the
 * sandbox standing in for the driver's nodes. Each test writes register text under P(...), then
 * calls the library with the device path and compares the result, the text written back or the
 * error output. OmGetGpioStatus has to agree with gpio_get_value on GPIO_00DC, while gpio_init
 * reads and rewrites GPIO_008C.
 */
#include <string>
#include <sys/stat.h>

#include "OmCgi.h"
#include "support/Capture.h"
#include "support/Sandbox.h"

namespace {

using omtest::Capture;
using omtest::ReadFile;
using omtest::WriteFile;

constexpr char k00DC[] = "/proc/wmt/registers/GPIO_00DC";
constexpr char k008C[] = "/proc/wmt/registers/GPIO_008C";

class Gpio : public omtest::SandboxTest {};

// Bit 31 makes the int negative, so a register of ffffffff gives -1, the same number as a failed
// read.
TEST_F(Gpio, ValueIsTheHexadecimalText) {
  struct Case {
    const char *text;
    int value;
  } cases[] = {{"0000001f\n", 0x1F},        {"80000001\n", static_cast<int>(0x80000001u)},
               {"  0xAbC\n", 0xABC},        {"zz\n", 0},
               {"", 0},                     {"12", 0x1},  // the last byte is taken as the line end
               {"ffffffff\n", -1}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    WriteFile(P(k00DC), c.text);
    EXPECT_EQ(gpio_get_value(k00DC), c.value);
    EXPECT_EQ(OmGetGpioStatus(), c.value);
  }
}

TEST_F(Gpio, ValueFailuresAreReportedAndGiveMinusOne) {
  auto out = Capture([] { EXPECT_EQ(gpio_get_value("/proc/wmt/registers/GPIO_0000"), -1); });
  EXPECT_EQ(out.err, "open: No such file or directory\n");
  ASSERT_EQ(mkdir(P(k00DC).c_str(), 0755), 0);  // opens, but cannot be read
  out = Capture([] { EXPECT_EQ(OmGetGpioStatus(), -1); });
  EXPECT_EQ(out.err, "[gpio_con]read gpio: Is a directory\n");
}

// The new value is (old & ~0x1A) | 1: 0x1F becomes 0x05, and 0xffffffff becomes 0xffffffe5. Empty
// text counts as 0 and gives 1.
TEST_F(Gpio, InitClearsBitsOneThreeFourAndSetsBitZero) {
  struct Case {
    const char *before;
    const char *written;
  } cases[] = {{"0000001f\n", "0x00000005"},
               {"80000000\n", "0x80000001"},
               {"ffffffff\n", "0xffffffe5"},
               {"", "0x00000001"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.before);
    WriteFile(P(k008C), c.before);
    EXPECT_EQ(gpio_init(), 0);
    // A regular file takes the text behind what was read; the driver
    // takes it as the new register value.
    EXPECT_EQ(ReadFile(P(k008C)), std::string(c.before) + c.written);
  }
}

// Unlike gpio_get_value, which gives -1, a failed gpio_init returns the positive errno value.
TEST_F(Gpio, InitWithoutTheRegisterGivesTheErrorNumber) {
  auto out = Capture([] { EXPECT_EQ(gpio_init(), ENOENT); });
  EXPECT_EQ(out.err, "open: No such file or directory\n");
}

}  // namespace
