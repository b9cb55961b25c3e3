// The session record as the checks, logouts and clean-ups read it, against
// the model of its rules: seek_session_item over each slot file, then a
// script of start_session, kill_session and clean_session_file calls over
// arbitrary slot files and settings, comparing results, every slot file
// afterwards, the supervisor value and standard output and error.
// Input parts: om.conf (the one byte 0x02: no file), REMOTE_ADDR (empty:
// unset), the session id, the 16 slot files (0x02: no file; 0x03 then a
// role byte and an age byte: a record made for REMOTE_ADDR and the id;
// slot n's file was last changed 200 * (n % 3) seconds before the clock),
// then the script, one or two bytes per step; bit 7 of its first byte
// sets the supervisor to 255 before the script.
// Expiries touch the shared segment: run it in a private IPC namespace.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "FuzzSupport.h"
#include "OmCgi.h"
#include "OmCgiHost.h"
#include "model/Models.h"

namespace {


std::string Made(unsigned char role, unsigned char age, const std::string &address, const std::string &sid,
                 long long now) {
  static constexpr const char *kRoles[] = {"admin", "trainer", "download", "rdtool", "guest"};
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%10lld", now - age);
  std::string r;
  for (const std::string &item : {std::string(kRoles[role % 5]), std::string("bob"), address, std::string(stamp), sid}) {
    r += item;
    r += std::string("\0\n", 2);
  }
  return r;
}

void Compare(const char *what, const std::string &input, int rc, const ommodel::SessionCall &want,
             const omfuzz::Stdio &io, const ommodel::Sessions &model) {
  if (rc != want.rc) omfuzz::Differ(what, input, std::to_string(rc), std::to_string(want.rc));
  if (io.err != want.err || !io.out.empty()) omfuzz::Differ(what, input, io.out + io.err, want.err);
  for (int n = 1; n <= 16; ++n) {
    const auto got = omfuzz::ReadSlot(n);
    if (got != model.slot[n])
      omfuzz::Differ(what, input + " slot " + std::to_string(n), got ? *got : "(none)",
                     model.slot[n] ? *model.slot[n] : "(none)");
  }
  int sup = 0;
  omfuzz::CaptureStdio([&] { sup = omget_wms_supervisor(); });
  if (sup != model.supervisor) omfuzz::Differ(what, input + " supervisor", std::to_string(sup), std::to_string(model.supervisor));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  omfuzz::SetUp();
  auto parts = omfuzz::Split(data, size, 20);
  parts.resize(20);
  const std::string input(reinterpret_cast<const char *>(data), size);
  ommodel::Sessions m;
  m.now = omfuzz::kT0;
  OmHostSetClock(1, m.now);
  if (parts[0] == "\x02") {
    omfuzz::RemoveFile("/etc/content/om.conf");
  } else {
    omfuzz::WriteFile("/etc/content/om.conf", parts[0]);
    m.settings = std::string(parts[0]);
  }
  m.address = omfuzz::SetEnv("REMOTE_ADDR", parts[1].empty() ? std::nullopt : std::optional<std::string>(parts[1]));
  const std::string sid = omfuzz::Text(parts[2]);
  for (int n = 1; n <= 16; ++n) {
    omfuzz::RemoveFile(omfuzz::SlotPath(n));
    std::string_view slot = parts[static_cast<size_t>(n) + 2];
    if (slot == "\x02") continue;
    std::string bytes(slot.substr(0, 200));
    if (slot.size() >= 3 && slot[0] == '\x03')
      bytes = Made(static_cast<unsigned char>(slot[1]), static_cast<unsigned char>(slot[2]),
                   m.address ? *m.address : "", sid, m.now);
    omfuzz::WriteFile(omfuzz::SlotPath(n), bytes);
    m.slot[n] = bytes;
    // Records that are not whole expire by their file's age: slots are
    // 0, 200 or 400 seconds old on the library's clock.
    m.changed[n] = m.now - 200 * (n % 3);
    const struct timespec times[2] = {{m.changed[n], 0}, {m.changed[n], 0}};
    if (utimensat(AT_FDCWD, omfuzz::P(omfuzz::SlotPath(n)).c_str(), times, 0) != 0) omfuzz::Fail("utimensat");

    // Each item offset of the record a reader holds.
    char record[80];
    std::memset(record, 0, sizeof record);
    std::memcpy(record, bytes.data(), std::min(bytes.size(), sizeof record));
    const std::string held(record, sizeof record);
    for (int item = -1; item <= 6; ++item) {
      const int got = seek_session_item(item, record);
      const int want = ommodel::SeekItem(item, held);
      if (got != want) omfuzz::Differ("seek_session_item", input, std::to_string(got), std::to_string(want));
    }
  }

  const std::string_view ops = parts[19];
  m.supervisor = !ops.empty() && (static_cast<unsigned char>(ops[0]) & 0x80) ? 255 : 7;
  omfuzz::CaptureStdio([&] { omset_wms_supervisor(m.supervisor); });

  for (size_t i = 0; i < ops.size() && i < 32; ++i) {
    const unsigned char op = static_cast<unsigned char>(ops[i]);
    int rc = 0;
    switch (op % 4) {
      case 0: {
        const omfuzz::Stdio io = omfuzz::CaptureStdio([&] { rc = start_session(sid.c_str()); });
        const ommodel::SessionCall want = ommodel::StartSession(m, sid);
        Compare("start_session", input, rc, want, io, m);
        break;
      }
      case 1: {
        const omfuzz::Stdio io = omfuzz::CaptureStdio([&] { rc = kill_session(sid.c_str()); });
        const ommodel::SessionCall want = ommodel::KillSession(m, sid);
        Compare("kill_session", input, rc, want, io, m);
        break;
      }
      case 2: {
        const omfuzz::Stdio io = omfuzz::CaptureStdio([&] { clean_session_file(); });
        const ommodel::SessionCall want = ommodel::CleanSessionFile(m);
        Compare("clean_session_file", input, 0, want, io, m);
        break;
      }
      case 3:
        m.now += i + 1 < ops.size() ? static_cast<unsigned char>(ops[++i]) : 1;
        OmHostSetClock(1, m.now);
        break;
    }
  }
  return 0;
}
