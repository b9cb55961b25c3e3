#include <algorithm>
#include <cerrno>
#include <string>
#include <sys/stat.h>

#include "OmCgi.h"
#include "OmCgiHost.h"
#include "support/CallFaults.h"
#include "support/Capture.h"
#include "support/Sandbox.h"

namespace {

using omtest::Capture;
using omtest::ReadFile;
using omtest::WriteFile;

constexpr char k00DC[] = "/proc/wmt/registers/GPIO_00DC";
constexpr char k008C[] = "/proc/wmt/registers/GPIO_008C";

class Gpio : public omtest::SandboxTest {};

// 128 bytes are read and the last of them is taken as the line end: of a
// longer text, the digits at bytes 124 to 126 are the value.
const std::string kLongText = std::string(124, ' ') + "12345678\n";

TEST_F(Gpio, ValueIsTheHexadecimalText) {
  struct Case {
    const char *text;
    int value;
  } cases[] = {{"0000001f\n", 0x1F},        {"80000001\n", static_cast<int>(0x80000001u)},
               {"  0xAbC\n", 0xABC},        {"zz\n", 0},
               {"", 0},                     {"12", 0x1},  // the last byte is taken as the line end
               {"ffffffff\n", -1},         {kLongText.c_str(), 0x123}};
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

TEST_F(Gpio, InitClearsBitsOneThreeFourAndSetsBitZero) {
  struct Case {
    const char *before;
    const char *written;
  } cases[] = {{"0000001f\n", "0x00000005"},
               {"80000000\n", "0x80000001"},
               {"ffffffff\n", "0xffffffe5"},
               {"", "0x00000001"},
               {kLongText.c_str(), "0x00000121"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.before);
    WriteFile(P(k008C), c.before);
    EXPECT_EQ(gpio_init(), 0);
    // A regular file takes the text behind the 128 bytes read at most; the
    // driver takes it as the new register value.
    std::string after = c.before;
    after.replace(std::min<std::size_t>(after.size(), 128), 10, c.written);
    EXPECT_EQ(ReadFile(P(k008C)), after);
  }
}

// Each call of the two operations failed in turn: what the caller is told,
// the message, errno, and what the register holds afterwards.
TEST_F(Gpio, EachCallFailedInTurn) {
  struct Case {
    const char *row;
    int call;
    int err;
    int value;         // gpio_get_value's result
    const char *read;  // its message
    int init;          // gpio_init's result
    const char *init_err;
  } cases[] = {
      {"open", OMHOST_CALL_OPEN, EACCES, -1, "open: Permission denied\n", EACCES,
       "open: Permission denied\n"},
      {"read", OMHOST_CALL_READ, EIO, -1, "[gpio_con]read gpio: Input/output error\n", 0, ""},
      // A refused write leaves the register as it was; gpio_init still
      // answers 0, as it has no result for it.
      {"write", OMHOST_CALL_WRITE, ENOSPC, 0x1F, "", 0, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.row);
    WriteFile(P(k00DC), "0000001f\n");
    WriteFile(P(k008C), "0000001f\n");
    {
      omtest::FailCall fail(c.call, 1, c.err);
      int err = 0;
      auto out = Capture([&] {
        errno = 0;
        EXPECT_EQ(gpio_get_value(k00DC), c.value);
        err = errno;
      });
      EXPECT_EQ(out.err, c.read);
      if (c.value == -1) EXPECT_EQ(err, c.err);
    }
    {
      omtest::FailCall fail(c.call, 1, c.err);
      auto out = Capture([&] { EXPECT_EQ(gpio_init(), c.init); });
      EXPECT_EQ(out.err, c.init_err);
    }
    EXPECT_EQ(ReadFile(P(k008C)), "0000001f\n") << "the register as it was";
    EXPECT_EQ(gpio_init(), 0) << "the next call works";
    EXPECT_EQ(ReadFile(P(k008C)), "0000001f\n0x00000005");
  }
}

// Unlike gpio_get_value, which gives -1, a failed gpio_init returns the positive errno value.
TEST_F(Gpio, InitWithoutTheRegisterGivesTheErrorNumber) {
  auto out = Capture([] { EXPECT_EQ(gpio_init(), ENOENT); });
  EXPECT_EQ(out.err, "open: No such file or directory\n");
}

}  // namespace
