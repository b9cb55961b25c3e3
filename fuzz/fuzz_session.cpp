// Logins, checks, logouts and clean-ups over arbitrary slot files and
// settings, against the model of the session rules: results, the id each
// login hands out, every slot file afterwards, the supervisor value and
// standard output and error. Input parts: om.conf, the 16 slot files (a
// part of one byte 0x02 means no file; slot n's file was last changed
// 200 * (n % 3) seconds before the clock), then a script of operations,
// one or two bytes each; bit 7 of its first byte sets the supervisor to
// 255 before the script.
// Expiries touch the shared segment: run it in a private IPC namespace.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "FuzzSupport.h"
#include "OmCgi.h"
#include "OmCgiHost.h"
#include "model/Models.h"

namespace {

constexpr const char *kRoles[] = {"admin", "trainer", "download", "rdtool", "guest"};
constexpr const char *kUsers[] = {"bob", "eve", "", "a-rather-long-user-name-for-the-record"};
constexpr const char *kAddrs[] = {"10.0.0.2", "10.0.0.3", ""};


bool ValidId(const char *sid) {
  if (std::strlen(sid) != 16) return false;
  for (int i = 0; i < 16; ++i)
    if (std::memchr(randomcode, sid[i], sizeof randomcode) == nullptr) return false;
  return true;
}

void Compare(const char *what, const std::string &input, int rc, int want_rc, const omfuzz::Stdio &io,
             const std::string &want_out, const std::string &want_err, const ommodel::Sessions &model) {
  if (rc != want_rc) omfuzz::Differ(what, input, std::to_string(rc), std::to_string(want_rc));
  if (io.out != want_out) omfuzz::Differ(what, input + " stdout", io.out, want_out);
  if (io.err != want_err) omfuzz::Differ(what, input + " stderr", io.err, want_err);
  for (int n = 1; n <= 16; ++n) {
    const auto got = omfuzz::ReadSlot(n);
    if (got != model.slot[n])
      omfuzz::Differ(what, input + " slot " + std::to_string(n), got ? *got : "(none)",
                     model.slot[n] ? *model.slot[n] : "(none)");
  }
  int sup = 0;
  omfuzz::CaptureStdio([&] { sup = omget_wms_supervisor(); });
  if (sup != model.supervisor)
    omfuzz::Differ(what, input + " supervisor", std::to_string(sup), std::to_string(model.supervisor));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  omfuzz::SetUp();
  // A refresh by login waits for the disk; that is not what is explored.
  OmHostSetFlush(0);
  auto parts = omfuzz::Split(data, size, 18);
  parts.resize(18);
  const std::string input(reinterpret_cast<const char *>(data), size);
  ommodel::Sessions m;
  m.now = omfuzz::kT0;
  OmHostSetClock(1, m.now);
  omfuzz::WriteFile("/etc/content/om.conf", parts[0]);
  m.settings = std::string(parts[0]);
  for (int n = 1; n <= 16; ++n) {
    omfuzz::RemoveFile(omfuzz::SlotPath(n));
    const std::string_view slot = parts[static_cast<size_t>(n)];
    if (slot == "\x02") continue;
    const std::string bytes(slot.substr(0, 200));
    omfuzz::WriteFile(omfuzz::SlotPath(n), bytes);
    m.slot[n] = bytes;
    // Records that are not whole expire by their file's age.
    m.changed[n] = m.now - 200 * (n % 3);
    const struct timespec times[2] = {{m.changed[n], 0}, {m.changed[n], 0}};
    if (utimensat(AT_FDCWD, omfuzz::P(omfuzz::SlotPath(n)).c_str(), times, 0) != 0) omfuzz::Fail("utimensat");
  }
  setenv("REMOTE_ADDR", kAddrs[0], 1);
  m.address = kAddrs[0];

  const std::string_view ops = parts[17];
  m.supervisor = !ops.empty() && (static_cast<unsigned char>(ops[0]) & 0x80) ? 255 : 7;
  omfuzz::CaptureStdio([&] { omset_wms_supervisor(m.supervisor); });

  char sid[17] = "0123456789abcdef";
  for (size_t i = 0; i < ops.size() && i < 64; ++i) {
    const unsigned char op = static_cast<unsigned char>(ops[i]);
    const unsigned char arg = i + 1 < ops.size() ? static_cast<unsigned char>(ops[i + 1]) : 0;
    int r = 0;
    switch (op % 6) {
      case 0: {
        const char *role = kRoles[arg % 5], *user = kUsers[(arg / 5) % 4];
        char out[17];
        std::memset(out, 0, sizeof out);
        const omfuzz::Stdio io = omfuzz::CaptureStdio([&] { r = set_session(role, user, out); });
        const ommodel::LoginCall want = ommodel::SetSession(m, role, user, std::string(out, strnlen(out, 16)));
        Compare("set_session", input, r, want.rc, io, want.out, want.err, m);
        // A new session gets a fresh id; a refresh hands back the stored one;
        // a refused or failed login leaves sid_out alone.
        if (want.fresh && !ValidId(out)) omfuzz::Fail("set_session id", out);
        if (!want.fresh && std::memcmp(out, want.sid.c_str(), want.sid.size() + 1) != 0)
          omfuzz::Differ("set_session sid_out", input, std::string(out, strnlen(out, 16)), want.sid);
        if (r > 0 && r != 4) std::memcpy(sid, out, sizeof sid);
        ++i;
        break;
      }
      case 1: {
        const omfuzz::Stdio io = omfuzz::CaptureStdio([&] { r = start_session(sid); });
        const ommodel::SessionCall want = ommodel::StartSession(m, sid);
        Compare("start_session", input, r, want.rc, io, "", want.err, m);
        break;
      }
      case 2: {
        const omfuzz::Stdio io = omfuzz::CaptureStdio([&] { r = kill_session(sid); });
        const ommodel::SessionCall want = ommodel::KillSession(m, sid);
        Compare("kill_session", input, r, want.rc, io, "", want.err, m);
        break;
      }
      case 3: {
        const omfuzz::Stdio io = omfuzz::CaptureStdio([&] { clean_session_file(); });
        const ommodel::SessionCall want = ommodel::CleanSessionFile(m);
        Compare("clean_session_file", input, 0, 0, io, "", want.err, m);
        break;
      }
      case 4:
        m.now += arg * 7;
        OmHostSetClock(1, m.now);
        ++i;
        break;
      case 5:
        setenv("REMOTE_ADDR", kAddrs[arg % 3], 1);
        m.address = kAddrs[arg % 3];
        ++i;
        break;
    }
  }
  unsetenv("REMOTE_ADDR");
  return 0;
}
