/*
 * Logs one administrator in, sets checkers, one cleaner and one rival on that session at once, and
 * sums what they report. The session id, slot number and first inode reach the children as copies
 * made by the fork; besides the sandbox's files they share a counter that tells the cleaner and
 * the rival when the checkers are done. Each child returns its counts as numbers in a text line,
 * which the parent reads by the child's index. An early return leaves whole_after false, so a
 * failed setup does not pass for a whole session.
 */
#include "stress/SessionSwarm.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <sstream>
#include <sys/mman.h>
#include <sys/stat.h>

#include "OmCgi.h"
#include "OmCgiHost.h"
#include "stress/StressSupport.h"
#include "support/Capture.h"

namespace stress {
namespace {

constexpr const char *kAddr = "10.0.0.2", *kRivalAddr = "10.0.0.3";

}  // namespace

std::string SharedFigures::Line(int checkers) const {
  std::ostringstream s;
  s << "shared session: " << checkers << " checkers, " << checks << " checks (" << refused << " refused), "
    << relogins << " logins again (" << relogins_lost << " lost), " << cleanups << " clean-ups (" << removed
    << " removals of the session), " << rivals
    << " rival logins (" << rivals_let_in << " let in), " << crashed << " crashed, session "
    << (whole_after ? "whole" : "NOT whole") << " afterwards";
  return s.str();
}

SharedFigures RunSharedSession(const std::string &root, int checkers, long max_checks) {
  SharedFigures f;
  // A short limit, so that a record read half-written (stamp 0) would be
  // expired at once, yet long beside the gaps between checks.
  omtest::WriteFile(root + "/etc/content/om.conf",
                    "ADMIN_ONLY_ONE_USER=y\nADMIN_SE_ACTIVE_TIME=30\n"
                    "TRAINER_SE_ACTIVE_TIME=30\nRDTOOL_SE_ACTIVE_TIME=30\n");
  OmHostSetClock(0, 0);
  setenv("REMOTE_ADDR", kAddr, 1);
  char sid[17] = {};
  const int slot = set_session("admin", "bob", sid);
  // The slot file's path below is fixed to session01, so a login that got another slot could not
  // be followed.
  if (slot != 1) return f;
  const std::string slot_file = root + "/var/log/session01";
  struct stat st {};
  if (lstat(slot_file.c_str(), &st) != 0) return f;
  const ino_t first = st.st_ino;

  // Anonymous and shared, so the counter stays common after the fork; with a plain variable the
  // checkers' increments would stay in their own copies.
  auto *done = static_cast<std::atomic<int> *>(
      mmap(nullptr, sizeof(std::atomic<int>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
  if (done == MAP_FAILED) return f;
  new (done) std::atomic<int>(0);
  const auto end = std::chrono::steady_clock::now() + Budget();
  auto running = [&] { return std::chrono::steady_clock::now() < end; };

  const auto kids = Swarm(checkers + 2, [&](int i, std::string &report) {
    OmHostSetClock(0, 0);
    long a = 0, b = 0, checks = 0, refused = 0;
    char out[17];
    if (i < checkers) {
      // The limit covers logins as well as checks: with max_checks 64, rounds 31 and 63 log in
      // again and the other 62 check.
      for (long k = 0; (max_checks == 0 || k < max_checks) && running(); ++k) {
        if (k % 32 == 31) {
          // Cleared so that an id left from an earlier login cannot match when this one writes
          // none.
          std::memset(out, 0, sizeof out);
          ++a;
          if (set_session("admin", "bob", out) != slot || std::strcmp(out, sid) != 0) ++b;
        } else {
          ++checks;
          if (start_session(sid) != OM_SESSION_ADMIN) ++refused;
        }
      }
      done->fetch_add(1);
      report = std::to_string(checks) + ' ' + std::to_string(refused) + ' ' + std::to_string(a) + ' ' +
               std::to_string(b);
    } else if (i == checkers) {
      // The slot file as this process last saw it: one that went, or was
      // replaced by a new login, was removed by someone.
      ino_t seen = first;
      while (done->load() < checkers && running()) {
        clean_session_file();
        ++a;
        struct stat st {};
        // Inode 0 stands for no file. A file that goes counts once: when one is back, seen is 0
        // and the new inode is only noted.
        const ino_t now = lstat(slot_file.c_str(), &st) == 0 ? st.st_ino : 0;
        if (now != seen && seen != 0) ++b;
        seen = now;
      }
      report = std::to_string(a) + ' ' + std::to_string(b);
    } else {
      setenv("REMOTE_ADDR", kRivalAddr, 1);
      while (done->load() < checkers && running()) {
        ++a;
        const int r = set_session("admin", "rival", out);
        if (r != 4) {
          ++b;
          if (r > 0) kill_session(out);  // so that one let in does not fill the slots
        }
      }
      report = std::to_string(a) + ' ' + std::to_string(b);
    }
    return 0;
  });
  munmap(done, sizeof(std::atomic<int>));

  for (int i = 0; i < static_cast<int>(kids.size()); ++i) {
    if (kids[static_cast<size_t>(i)].status != 0) ++f.crashed;
    std::istringstream in(kids[static_cast<size_t>(i)].report);
    // Zeros stay where a report has fewer than four numbers, as with the cleaner's and the rival's
    // two or an empty report.
    long v[4] = {};
    for (long &x : v) in >> x;
    if (i < checkers) {
      f.checks += v[0], f.refused += v[1], f.relogins += v[2], f.relogins_lost += v[3];
    } else if (i == checkers) {
      f.cleanups += v[0], f.removed += v[1];
    } else {
      f.rivals += v[0], f.rivals_let_in += v[1];
    }
  }
  std::error_code ec;
  // With the error code given, a directory that cannot be opened yields no entries, and the count
  // of 0 makes whole_after false.
  int entries = 0;
  // The lock of the slot names stays once made.
  for (const auto &e : std::filesystem::directory_iterator(root + "/var/log", ec))
    entries += e.path().filename() != "session.lock";
  f.whole_after = start_session(sid) == OM_SESSION_ADMIN && entries == 1 &&
                  omtest::Exists(root + "/var/log/session01");
  return f;
}

}  // namespace stress
