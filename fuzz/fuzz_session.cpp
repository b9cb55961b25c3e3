// Logins, checks, logouts and clean-ups over arbitrary slot files and
// settings. Input parts: om.conf, the 16 slot files (a part of one byte
// 0x02 means no file), then a script of operations, one or two bytes each.
// Expiries may touch the shared segment: run it in a private IPC namespace.
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "FuzzSupport.h"
#include "OmCgi.h"
#include "OmCgiHost.h"

namespace {

constexpr const char *kRoles[] = {"admin", "trainer", "download", "rdtool", "guest"};
constexpr const char *kUsers[] = {"bob", "eve", "", "a-rather-long-user-name-for-the-record"};
constexpr const char *kAddrs[] = {"10.0.0.2", "10.0.0.3", ""};

std::string SlotPath(int n) {
  return std::string("/var/log/session") + (n < 10 ? "0" : "") + std::to_string(n);
}

bool ValidId(const char *sid) {
  if (std::strlen(sid) != 16) return false;
  for (int i = 0; i < 16; ++i)
    if (std::memchr(randomcode, sid[i], sizeof randomcode) == nullptr) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  omfuzz::SetUp();
  // A refresh by login waits for the disk; that is not what is explored.
  OmHostSetFlush(0);
  auto parts = omfuzz::Split(data, size, 18);
  parts.resize(18);
  omfuzz::WriteFile("/etc/content/om.conf", parts[0]);
  for (int n = 1; n <= 16; ++n) {
    omfuzz::RemoveFile(SlotPath(n));
    const std::string_view slot = parts[static_cast<size_t>(n)];
    if (slot != "\x02") omfuzz::WriteFile(SlotPath(n), slot.substr(0, 200));
  }
  long long now = omfuzz::kT0;
  OmHostSetClock(1, now);
  setenv("REMOTE_ADDR", kAddrs[0], 1);

  char sid[17] = "0123456789abcdef";
  const std::string_view ops = parts[17];
  for (size_t i = 0; i < ops.size() && i < 64; ++i) {
    const unsigned char op = static_cast<unsigned char>(ops[i]);
    const unsigned char arg = i + 1 < ops.size() ? static_cast<unsigned char>(ops[i + 1]) : 0;
    switch (op % 6) {
      case 0: {
        char out[17];
        std::memset(out, 0, sizeof out);
        bool existed[17];
        for (int n = 1; n <= 16; ++n) existed[n] = access(omfuzz::P(SlotPath(n)).c_str(), F_OK) == 0;
        const int r = set_session(kRoles[arg % 5], kUsers[(arg / 5) % 4], out);
        if (r < -1 || r == 0 || r > 16) omfuzz::Fail("set_session result");
        // A new session gets a fresh id; a refresh hands back the stored one,
        // whatever a planted file holds there.
        if (r > 0 && r != 4 && !existed[r] && !ValidId(out)) omfuzz::Fail("set_session id", out);
        if (r > 0 && r != 4) std::memcpy(sid, out, sizeof sid);
        ++i;
        break;
      }
      case 1: {
        const int r = start_session(sid);
        if (r != -1 && r != 0 && r != 1 && r != 2 && r != 3 && r != 5) omfuzz::Fail("start_session result");
        break;
      }
      case 2: {
        const int r = kill_session(sid);
        if (r < 0 || r > 16) omfuzz::Fail("kill_session result");
        break;
      }
      case 3:
        clean_session_file();
        break;
      case 4:
        now += arg * 7;
        OmHostSetClock(1, now);
        ++i;
        break;
      case 5:
        setenv("REMOTE_ADDR", kAddrs[arg % 3], 1);
        ++i;
        break;
    }
  }
  unsetenv("REMOTE_ADDR");
  return 0;
}
